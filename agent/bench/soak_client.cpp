/*
 * Runs one soak client process. It picks the printers named on its command line from the soak's
 * printer list and opens its own agent end-point. It then connects and subscribes each printer and
 * sends requests as its mode says. Finally it unsubscribes and releases what it connected. A
 * second thread drains status notices from the same client into the log while the main thread
 * sends requests. The two threads share ClientState until leaving is set, and every request,
 * subscription and notice becomes one log line tagged with the client's id.
 */
#include "agent/bench/soak_client.h"

#include <winsock.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/bench/soak_log.h"
#include "agent/bench/soak_printers.h"
#include "agent/win32/agent_client.h"
#include "base/portable/error_numbers.h"
#include "contracts/portable/request_codes.h"

namespace zp::bench {

namespace {

// A client's wait for one answer: longer than a read of a silent printer (about 21 s for the
// job-language printer).
constexpr DWORD kAnswerWaitMs = 60000;

// Shared by the main thread and NoticeThread; leaving is the only field that tells the notice
// thread to end.
struct ClientState {
  SoakLog log;
  AgentClient client;
  std::string id;
  std::atomic<bool> leaving{false};
};

// Records every notice the client's end-point receives, with the time it came.
DWORD WINAPI NoticeThread(void* context) {
  auto* s = static_cast<ClientState*>(context);
  while (!s->leaving) {
    // The 200 ms wait bounds how long the thread takes to see leaving.
    const StatusNotice n = NextStatusNotice(s->client, 200);
    if (n.handle)
      s->log.Write(SoakLine("notice").Text("who", s->id).Number("handle", n.handle).Number("code", n.code));
  }
  return 0;
}

// One request, recorded with its answer (or that none came).
void Ask(ClientState& s, const SoakPrinter& p, uint32_t tick, const SoakRequest& r) {
  // The logged ms covers the whole wait, up to kAnswerWaitMs when no answer comes.
  const DWORD before = GetTickCount();
  const AgentReply reply =
      s.client.Request(r.code, tick, p.printer.handle, p.port.empty() ? nullptr : p.port.c_str(),
                       0, static_cast<uint32_t>(r.lists.size()), r.lists.data(), kAnswerWaitMs);
  // The client's own no-reply carries no message; a request the transport gave up on comes
  // back as unanswered.
  const bool answered = !reply.bytes.empty() && reply.status != -kErrorUnanswered;
  s.log.Write(SoakLine("req")
                  .Text("who", s.id)
                  .Text("printer", p.name)
                  .Text("what", r.what)
                  .Number("answered", answered ? 1 : 0)
                  .Number("status", reply.status)
                  .Number("ms", GetTickCount() - before));
}

// Each subscribed printer gets a status read, a property write and a job-list read, in that order.
// A printer whose connect failed keeps handle 0 and is skipped. serial advances once per write, so
// successive writes carry distinct values.
void Round(ClientState& s, std::vector<SoakPrinter>& printers, uint32_t tick, uint32_t* serial) {
  for (SoakPrinter& p : printers) {
    if (!p.printer.handle) continue;
    Ask(s, p, tick, StatusRead());
    Ask(s, p, tick, PropertyWrite(p, (*serial)++));
    Ask(s, p, tick, JobListRead());
  }
}

}  // namespace

int RunSoakClient(int argc, char** argv) {
  // argv[1] is the subcommand, so ID, MODE, LOG, STOP-EVENT and PRINTERS need seven arguments.
  if (argc < 7) return 2;
  ClientState s;
  s.id = argv[2];
  const std::string mode = argv[3];
  if (!s.log.Open(argv[4])) return 3;
  // The stop event is consulted only in offread mode.
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, argv[5]);
  std::vector<SoakPrinter> printers;
  const std::vector<SoakPrinter> all = SoakPrintersFromEnvironment();
  // Commas around the list and around each name match whole names only. With the list "p10",
  // ",p1," is not found, so "p1" is not selected.
  std::string names = std::string(",") + argv[6] + ",";
  for (const SoakPrinter& p : all)
    if (names.find("," + p.name + ",") != std::string::npos) printers.push_back(p);
  WSADATA wsa;
  WSAStartup(MAKEWORD(1, 1), &wsa);
  if (s.client.Open() <= 0) {
    s.log.Write(SoakLine("client").Text("who", s.id).Text("state", "no end-point"));
    return 4;
  }
  s.log.Write(SoakLine("client").Text("who", s.id).Text("state", "start").Text("mode", mode));
  // Started before subscribing, so the notices that follow a subscription are recorded too.
  HANDLE notices = CreateThread(nullptr, 0, &NoticeThread, &s, 0, nullptr);
  uint32_t tick = 0;
  for (SoakPrinter& p : printers) {
    DWORD subscribing = 0;
    const int32_t status = ConnectAndSubscribe(s.client, p.printer, &tick, &subscribing);
    s.log.Write(SoakLine("sub")
                    .Text("who", s.id)
                    .Text("printer", p.name)
                    .Number("handle", p.printer.handle)
                    .Number("status", status));
  }
  // Seeding with the client's number makes its round count and pauses repeatable and different per
  // client. Its serials start at number*100, so c3 writes 300, 301 and so on.
  const unsigned number = static_cast<unsigned>(std::atoi(argv[2] + 1));  // ids are "c" + number
  std::srand(number);
  uint32_t serial = number * 100;
  if (mode == "offread") {
    SoakRequest read = StatusRead();
    // Reads back to back with no pause, checking the event between passes.
    while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0)
      for (SoakPrinter& p : printers)
        if (p.printer.handle) Ask(s, p, tick, read);
  } else {
    // kill mode runs 1000 rounds, so the driver ends it first. Other modes run 2 to 4 rounds,
    // since rand()%3 gives 0 to 2.
    const int rounds = mode == "kill" ? 1000 : 2 + std::rand() % 3;
    for (int i = 0; i < rounds; ++i) {
      Round(s, printers, tick, &serial);
      // Pauses between 500 and 1999 ms.
      Sleep(500 + std::rand() % 1500);
    }
  }
  // Leaving as a client does: unsubscribed, and the ports it connected released.
  for (SoakPrinter& p : printers) {
    if (!p.printer.handle) continue;
    // The unsubscribe is logged with ms 0: it is not timed.
    AgentReply off = s.client.Request(QNRQ_NOTIFY_OFF, tick, p.printer.handle, nullptr, 0, 0,
                                      nullptr, kAnswerWaitMs);
    s.log.Write(SoakLine("req").Text("who", s.id).Text("printer", p.name).Text("what", "unsubscribe")
                    .Number("answered", off.bytes.empty() ? 0 : 1).Number("status", off.status)
                    .Number("ms", 0));
    // The agent answers no release: it is sent, not waited for.
    if (p.printer.spooler_name.empty())
      s.client.Request(QNRQ_CLOSE_PORT, tick, p.printer.handle, nullptr, 0, 0, nullptr, 100);
  }
  // Set only after the last request, so notices keep being logged until then. The wait gives the
  // thread's 200 ms polls time to end.
  s.leaving = true;
  WaitForSingleObject(notices, 5000);
  s.log.Write(SoakLine("client")
                  .Text("who", s.id)
                  .Text("state", "end")
                  .Number("unmatched", static_cast<double>(s.client.UnmatchedReplies())));
  return 0;
}

}  // namespace zp::bench
