// QNapi.dll's discovery and alert stream against the stand-in agent RPC server, and
// without any server.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "agent_rpc.h"
#include "contracts/rpc/tests/stub_agent.h"
#include "qnapi/tests/shutdown_in_callback.h"
#include "qnapi/win32/qnapi_exports.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::Seen;
using test::WaitUntil;
using testing::ShutdownInCallback;

struct Found {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> count{99};
  std::atomic<DWORD> thread{0};
  std::string model;
  std::string kind;
  // Set: the callback waits until it is released, then marks that it has returned.
  HANDLE release = nullptr;
  std::atomic<bool> returned{false};
};

void WINAPI OnDiscovered(uint32_t count, void* context, uint32_t zero, uint32_t count_again,
                         const void* records) {
  auto* found = static_cast<Found*>(context);
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(count_again, count);
  if (count > 0) {
    const auto* devices = static_cast<const DiscoveredDevice*>(records);
    found->model = devices[0].model;
    found->kind = devices[0].kind;
  }
  found->count = count;
  found->thread = GetCurrentThreadId();
  ++found->calls;
  if (found->release) WaitForSingleObject(found->release, test::kHungMs);
  found->returned = true;
}

struct Alerts {
  std::atomic<int> calls{0};
  std::atomic<int32_t> generic{0};
  std::atomic<int32_t> specific{0};
  std::atomic<uint16_t> variables{0};
  std::atomic<bool> have_sender{false};
  std::atomic<DWORD> thread{0};
  // Set: the callback waits until it is released, then marks that it has returned.
  HANDLE release = nullptr;
  std::atomic<bool> returned{false};
};

void WINAPI OnAlert(const void* address_pair, int32_t, uint16_t, int32_t, int32_t generic,
                    int32_t specific, int32_t, uint16_t variable_count, const void*,
                    void* registration) {
  // The registration's second field is the caller's context.
  auto* alerts = static_cast<Alerts**>(registration)[1];
  alerts->generic = generic;
  alerts->specific = specific;
  alerts->variables = variable_count;
  alerts->have_sender = address_pair != nullptr;
  alerts->thread = GetCurrentThreadId();
  alerts->returned = false;
  ++alerts->calls;
  if (alerts->release) WaitForSingleObject(alerts->release, test::kHungMs);
  alerts->returned = true;
}

void WINAPI ShutdownOnAlert(const void*, int32_t, uint16_t, int32_t, int32_t, int32_t, int32_t,
                            uint16_t, const void*, void* registration) {
  static_cast<ShutdownInCallback**>(registration)[1]->Call();
}

void WINAPI ShutdownOnDiscovered(uint32_t, void* context, uint32_t, uint32_t, const void*) {
  static_cast<ShutdownInCallback*>(context)->Call();
}

// True when the thread has ended (or is gone).
bool ThreadEnded(DWORD id) {
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
  if (!thread) return true;
  const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

struct AlertExports {
  HMODULE module = nullptr;
  decltype(&QN_MibOpenAlert) open = nullptr;
  decltype(&QN_MibCloseAlert) close = nullptr;
  decltype(&QN_Shutdown) shutdown = nullptr;
  decltype(&QN_DiscoverDevice) discover = nullptr;
  bool Load() {
    module = LoadLibraryA(test::ProgramPath("QNapi.dll").c_str());
    if (!module) return false;
    open = reinterpret_cast<decltype(open)>(GetProcAddress(module, "QN_MibOpenAlert"));
    close = reinterpret_cast<decltype(close)>(GetProcAddress(module, "QN_MibCloseAlert"));
    shutdown = reinterpret_cast<decltype(shutdown)>(GetProcAddress(module, "QN_Shutdown"));
    discover = reinterpret_cast<decltype(discover)>(GetProcAddress(module, "QN_DiscoverDevice"));
    return open && close && shutdown && discover;
  }
};

// The number of alert pulls of this process that the stand-in agent has seen.
size_t Pulls(const testing::StubAgent& agent) {
  const std::string mine = "1\t" + std::to_string(GetCurrentProcessId()) + "\t";
  size_t pulls = 0;
  for (const std::string& line : agent.Records())
    if (line.compare(0, mine.size(), mine) == 0) ++pulls;
  return pulls;
}

::testing::AssertionResult PullsAre(const testing::StubAgent& agent, size_t expected) {
  const size_t pulls = Pulls(agent);
  return Seen(pulls == expected) << "the agent saw " << pulls << " alert pulls";
}

::testing::AssertionResult AlertsAre(const Alerts& alerts, int expected) {
  const int calls = alerts.calls;
  return Seen(calls == expected) << calls << " alerts came";
}

TEST(QNapiRpc, DiscoveryAndAlertStreamThroughTheAgentInterface) {
  HMODULE module = LoadLibraryA(test::ProgramPath("QNapi.dll").c_str());
  ASSERT_NE(module, nullptr);
  auto discover = reinterpret_cast<decltype(&QN_DiscoverDevice)>(
      GetProcAddress(module, "QN_DiscoverDevice"));
  auto open = reinterpret_cast<decltype(&QN_MibOpenAlert)>(GetProcAddress(module, "QN_MibOpenAlert"));
  auto close =
      reinterpret_cast<decltype(&QN_MibCloseAlert)>(GetProcAddress(module, "QN_MibCloseAlert"));
  auto shutdown = reinterpret_cast<decltype(&QN_Shutdown)>(GetProcAddress(module, "QN_Shutdown"));
  ASSERT_TRUE(discover && open && close && shutdown) << "QNapi.dll lacks an export";

  // No agent: the RPC run time's "no end-point" is reported as a server not listening.
  Found absent;
  EXPECT_EQ(discover(1, &absent, &OnDiscovered, 0), -1722);
  int32_t handle = -1;
  Alerts none;
  EXPECT_EQ(open(&OnAlert, &none, &handle), -1722);
  EXPECT_EQ(absent.calls, 0);

  testing::StubAgent agent;
  ASSERT_TRUE(agent.Start());
  Found found;
  ASSERT_EQ(discover(0x101, &found, &OnDiscovered, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return found.calls > 0; })) << "the discovery's callback did not run";
  EXPECT_EQ(found.count, 1u);
  EXPECT_EQ(found.model, "stub model");
  EXPECT_EQ(found.kind, "XKD");
  EXPECT_NE(found.thread, GetCurrentThreadId());

  // The stream: the agent's alert tick as handle, alerts on the alert thread.
  Alerts alerts;
  ASSERT_EQ(open(&OnAlert, &alerts, &handle), 0);
  EXPECT_EQ(handle, 4242);
  ASSERT_TRUE(WaitUntil([&] { return alerts.calls > 0; })) << "no alert came";
  EXPECT_EQ(alerts.generic, 6);
  EXPECT_EQ(alerts.specific, 3);
  EXPECT_EQ(alerts.variables, 1);
  EXPECT_TRUE(alerts.have_sender) << "the alert came without its sender's address";
  // A second registration while the stream runs gets the handle and no alerts.
  Alerts second;
  int32_t second_handle = 0;
  EXPECT_EQ(open(&OnAlert, &second, &second_handle), 0);
  EXPECT_EQ(second_handle, 4242);
  // Closing ends the stream in the agent (its record below) and the thread.
  EXPECT_EQ(close(handle), 0);
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(alerts.calls, 1);
  EXPECT_EQ(close(handle), 0);  // nothing runs any more

  const std::string pid = std::to_string(GetCurrentProcessId());
  auto records = agent.Records();
  ASSERT_FALSE(records.empty()) << "the stand-in agent recorded nothing";
  EXPECT_EQ(records[0], "0\t1\t5\t5");  // only the low byte of the flags
  // The stream is held by a context of the library's own, not the alert handle that every
  // client gets: the end carries the context of the waits.
  std::string waited;
  for (const std::string& record : records)
    if (record.rfind("1\t" + pid + "\t", 0) == 0) waited = record;
  ASSERT_FALSE(waited.empty()) << "the agent saw no alert pull of this process";
  const std::string context = waited.substr(3 + pid.size(), waited.rfind('\t') - 3 - pid.size());
  EXPECT_NE(context, "4242");
  EXPECT_NE(std::find(records.begin(), records.end(), "2\t" + pid + "\t" + context),
            records.end());
  shutdown();
  // The shutdown has ended every thread of the library: none brought the failed discovery
  // a callback.
  EXPECT_EQ(absent.calls, 0);
  FreeLibrary(module);
}

// The agent ends the stream when it stops (here: the stand-in agent's process ends under
// the pull); after it is back, opening the stream again starts a new one that receives.
TEST(QNapiRpc, TheAlertStreamOpensAgainAfterTheAgentRestarted) {
  AlertExports qn;
  ASSERT_TRUE(qn.Load()) << "QNapi.dll or one of its exports is missing";
  testing::StubAgent agent;
  ASSERT_TRUE(agent.Start());
  Alerts alerts;
  int32_t handle = 0;
  ASSERT_EQ(qn.open(&OnAlert, &alerts, &handle), 0);
  ASSERT_TRUE(WaitUntil([&] { return AlertsAre(alerts, 1); }));
  const DWORD first = alerts.thread;

  agent.Stop();
  ASSERT_TRUE(WaitUntil([&] { return ThreadEnded(first); }))
      << "the alert thread runs on after the agent stopped";
  ASSERT_TRUE(agent.Start());
  EXPECT_EQ(qn.open(&OnAlert, &alerts, &handle), 0);
  EXPECT_EQ(handle, 4242);
  EXPECT_TRUE(WaitUntil([&] { return AlertsAre(alerts, 2); }));
  EXPECT_NE(alerts.thread, first);

  EXPECT_EQ(qn.close(handle), 0);
  qn.shutdown();
  EXPECT_TRUE(ThreadEnded(alerts.thread)) << "the shutdown left the alert thread running";
  EXPECT_TRUE(FreeLibrary(qn.module));
}

// The library's own threads run the caller's callbacks; a shutdown made there would wait
// for itself: it is refused at once, and the library goes on as before.
TEST(QNapiRpc, AShutdownFromTheLibrarysOwnThreadsIsRefusedAtOnce) {
  AlertExports qn;
  ASSERT_TRUE(qn.Load()) << "QNapi.dll or one of its exports is missing";
  testing::StubAgent agent;
  ASSERT_TRUE(agent.Start());
  ShutdownInCallback on_alert{qn.shutdown};
  ShutdownInCallback on_discovery{qn.shutdown};
  int32_t handle = 0;
  ASSERT_EQ(qn.open(&ShutdownOnAlert, &on_alert, &handle), 0);
  ASSERT_EQ(qn.discover(1, &on_discovery, &ShutdownOnDiscovered, 0), 0);
  ASSERT_TRUE(WaitUntil([&] {
    const int alert_calls = on_alert.calls, discovery_calls = on_discovery.calls;
    return Seen(alert_calls == 1 && discovery_calls == 1)
           << alert_calls << " alert and " << discovery_calls << " discovery callbacks ran";
  }));
  for (ShutdownInCallback* c : {&on_alert, &on_discovery}) {
    EXPECT_EQ(c->result, -ERROR_POSSIBLE_DEADLOCK);
    EXPECT_LT(c->took_ms, 1000u);
  }
  // The stream still runs: its thread pulls again.
  EXPECT_TRUE(WaitUntil([&] { return PullsAre(agent, 2); }));
  EXPECT_FALSE(ThreadEnded(on_alert.thread)) << "the refused shutdown ended the alert thread";

  EXPECT_EQ(qn.close(handle), 0);
  EXPECT_EQ(qn.shutdown(), 0);
  EXPECT_TRUE(ThreadEnded(on_alert.thread)) << "the shutdown left the alert thread running";
  EXPECT_TRUE(ThreadEnded(on_discovery.thread)) << "the shutdown left the discovery thread running";
  EXPECT_TRUE(FreeLibrary(qn.module));
}

// A close wakes the pull the agent holds; a thread that outlives the close's wait (its
// callback still runs) is not given up: the shutdown returns once it has ended, and once
// every discovery thread has too, and the library unloads with no thread of it left.
TEST(QNapiRpc, CloseAndShutdownLeaveNoThreadBehind) {
  AlertExports qn;
  ASSERT_TRUE(qn.Load()) << "QNapi.dll or one of its exports is missing";
  testing::StubAgent agent;
  ASSERT_TRUE(agent.Start());
  Alerts alerts;
  int32_t handle = 0;
  ASSERT_EQ(qn.open(&OnAlert, &alerts, &handle), 0);
  ASSERT_TRUE(WaitUntil([&] { return AlertsAre(alerts, 1); }));
  // The thread's next pull waits in the agent.
  ASSERT_TRUE(WaitUntil([&] { return PullsAre(agent, 2); }));
  const DWORD first = alerts.thread;
  EXPECT_EQ(qn.close(handle), 0);
  EXPECT_TRUE(ThreadEnded(first)) << "the close left the alert thread running";

  // A new stream whose callback holds its thread past the close's 5 s.
  alerts.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(qn.open(&OnAlert, &alerts, &handle), 0);
  ASSERT_TRUE(WaitUntil([&] { return AlertsAre(alerts, 2); }));
  const DWORD second = alerts.thread;
  EXPECT_NE(second, first);
  EXPECT_EQ(qn.close(handle), 0);
  EXPECT_FALSE(ThreadEnded(second)) << "the held alert thread ended before its release";
  // A discovery whose callback runs as long.
  Found found;
  found.release = alerts.release;
  ASSERT_EQ(qn.discover(1, &found, &OnDiscovered, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return found.calls == 1; }))
      << "the discovery's callback did not run";
  // Both callbacks are released only after the shutdown's first wait for them (5 s) has
  // run out: the duration is what the scene needs, counted from the shutdown's start.
  std::atomic<bool> shutting{false};
  std::thread releaser([&] {
    WaitUntil([&] { return shutting.load(); });
    Sleep(2 * 5000);
    SetEvent(alerts.release);
  });
  shutting = true;
  qn.shutdown();
  EXPECT_TRUE(alerts.returned) << "the shutdown returned inside the alert callback";
  EXPECT_TRUE(found.returned) << "the shutdown returned inside the discovery callback";
  EXPECT_TRUE(ThreadEnded(second)) << "the shutdown left the alert thread running";
  EXPECT_TRUE(ThreadEnded(found.thread)) << "the shutdown left the discovery thread running";
  releaser.join();
  // Whatever the shutdown did, no thread may be inside the library when it goes.
  ASSERT_TRUE(WaitUntil([&] { return ThreadEnded(second) && ThreadEnded(found.thread); }))
      << "a thread of the library still runs";
  EXPECT_TRUE(FreeLibrary(qn.module));
  EXPECT_EQ(GetModuleHandleA("QNapi.dll"), nullptr);
  CloseHandle(alerts.release);
}

// A discovery callback that opens a printer once the shutdown has closed the handles (the
// handle it watches is refused then): the shutdown waits for it, so the open races it.
struct OpenDuringShutdown {
  decltype(&QN_OpenPrinter2) open_printer2 = nullptr;
  decltype(&QN_GetPrinterInfo) get_printer_info = nullptr;
  QNHandle watched = nullptr;
  std::atomic<bool> saw_close{false};
  std::atomic<int32_t> result{1};
  QNHandle opened = nullptr;
};

void WINAPI OpenOnceTheHandlesClosed(uint32_t, void* context, uint32_t, uint32_t, const void*) {
  auto* o = static_cast<OpenDuringShutdown*>(context);
  uint8_t info[kPrinterInfoSize];
  o->saw_close = WaitUntil([&] { return o->get_printer_info(o->watched, info) == -6; });
  PRINTER_INFO_2A by_name = {};
  by_name.pPrinterName = const_cast<char*>("Nowhere");
  by_name.pPortName = const_cast<char*>("LPT1:");
  o->result = o->open_printer2(0, &by_name, &o->opened);
}

// An open made while the shutdown runs (from a discovery callback, which the shutdown
// waits for) is refused: it neither opens on the library being shut down nor starts the
// library afresh under the shutdown.
TEST(QNapiRpc, AnOpenDuringTheShutdownIsRefused) {
  AlertExports qn;
  ASSERT_TRUE(qn.Load()) << "QNapi.dll or one of its exports is missing";
  OpenDuringShutdown during;
  during.open_printer2 = reinterpret_cast<decltype(&QN_OpenPrinter2)>(
      GetProcAddress(qn.module, "QN_OpenPrinter2"));
  during.get_printer_info = reinterpret_cast<decltype(&QN_GetPrinterInfo)>(
      GetProcAddress(qn.module, "QN_GetPrinterInfo"));
  ASSERT_TRUE(during.open_printer2 && during.get_printer_info) << "QNapi.dll lacks an export";
  testing::StubAgent agent;
  ASSERT_TRUE(agent.Start());
  // No agent end-point is needed: a handle whose connect fails is still open.
  PRINTER_INFO_2A by_name = {};
  by_name.pPrinterName = const_cast<char*>("Watched");
  by_name.pPortName = const_cast<char*>("LPT1:");
  ASSERT_EQ(during.open_printer2(0, &by_name, &during.watched), 0);
  ASSERT_EQ(qn.discover(1, &during, &OpenOnceTheHandlesClosed, 0), 0);
  EXPECT_EQ(qn.shutdown(), 0);
  EXPECT_TRUE(during.saw_close) << "the callback never saw its handle refused";
  EXPECT_EQ(during.result, -6);
  EXPECT_EQ(during.opened, nullptr);
  EXPECT_TRUE(FreeLibrary(qn.module));
}

}  // namespace
}  // namespace zp
