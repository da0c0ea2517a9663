#include "agent/bench/scale_bench_printers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/portable/pending_reply.h"
#include "base/portable/byte_io.h"
#include "base/portable/error_numbers.h"
#include "base/win32/registry_values.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/request_codes.h"
#include "mib/portable/ber_codec.h"
#include "mib/tests/test_fakes.h"

namespace zp::bench {

namespace {

const Oid kStatusName = {1, 3, 6, 1, 4, 1, 32473, 1, 5, 1, 4, 1, 6, 0};
const Oid kOnlineName = {1, 3, 6, 1, 4, 1, 32473, 1, 5, 1, 1, 2, 1, 0};
const uint16_t kEnterprise[] = {1, 3, 6, 1, 4, 1, 32473};

// A v1 trap from the printer's enterprise whose bindings give the status value and the
// online state.
std::vector<uint8_t> TrapMessage(uint32_t status, in_addr from) {
  test::Bytes pdu;
  AppendOid(pdu, kEnterprise, sizeof(kEnterprise) / 2);
  pdu.push_back(kTagIpAddress);
  pdu.push_back(4);
  const uint8_t* address = reinterpret_cast<const uint8_t*>(&from);
  pdu.insert(pdu.end(), address, address + 4);
  AppendNumber(pdu, kTagInteger, 6);
  AppendNumber(pdu, kTagInteger, 1);
  AppendNumber(pdu, kTagTimeTicks, GetTickCount() / 10);
  // With the online state the agent takes the status from the trap itself (without it, an
  // online status only makes the agent read the printer's status again).
  test::Bytes list = test::BindNumber(kStatusName, kTagInteger, status);
  const test::Bytes online = test::BindNumber(kOnlineName, kTagInteger, 3);
  list.insert(list.end(), online.begin(), online.end());
  pdu.push_back(kTagSequence);
  AppendLength(pdu, list.size());
  pdu.insert(pdu.end(), list.begin(), list.end());
  return test::Envelope("public", kPduTrap, pdu);
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kSnmp: return "SNMP";
    case Kind::kNet: return "control-protocol";
    case Kind::kLocal: return "job-language";
  }
  return "?";
}

// "A.B.C.D[:PORT],..." as addresses (port 0 when none is given).
std::vector<sockaddr_in> AddressesFromEnvironment(const char* variable) {
  std::vector<sockaddr_in> out;
  const char* list = std::getenv(variable);
  std::string all = list ? list : "";
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(at, end - at);
    size_t colon = item.find(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(item.substr(0, colon).c_str());
    if (colon != std::string::npos)
      a.sin_port = htons(static_cast<u_short>(std::atoi(item.c_str() + colon + 1)));
    out.push_back(a);
    at = end + 1;
  }
  return out;
}

std::vector<Printer> PrintersFromEnvironment() {
  std::vector<Printer> printers;
  for (const sockaddr_in& a : AddressesFromEnvironment("ZP_SCALE_PRINTERS"))
    printers.push_back(Printer{Kind::kSnmp, a, ""});
  for (const sockaddr_in& a : AddressesFromEnvironment("ZP_SCALE_NET_PRINTERS"))
    printers.push_back(Printer{Kind::kNet, a, ""});
  return printers;
}

void SetMachineNumber(const std::string& key_path, const char* name, DWORD value) {
  WriteRegistryValue(HKEY_LOCAL_MACHINE, key_path.c_str(), name, REG_DWORD, &value, sizeof(value));
}

void SetMachineText(const std::string& key_path, const char* name, const char* value) {
  WriteRegistryValue(HKEY_LOCAL_MACHINE, key_path.c_str(), name, REG_SZ, value,
                     static_cast<DWORD>(std::strlen(value) + 1));
}

HANDLE StartAgentWindow(test::AgentWindowThread& window, const char* program) {
  SetMachineNumber(kAgentKey, "PollingLevel", 1);
  HANDLE thread = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &window, 0, nullptr);
  if (WaitForSingleObject(window.ready, 60000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "%s: the agent window had not started after 60 s (its start still "
                 "runs)\n", program);
    return nullptr;
  }
  if (window.window == nullptr) {
    std::fprintf(stderr, "%s: the agent window did not start (error %lu)\n", program,
                 window.error);
    return nullptr;
  }
  return thread;
}

uint32_t NextTrapValue(std::map<uint32_t, int>& sent, uint32_t handle) {
  return sent[handle]++ % 2 ? 30090 : 15001;
}

// Sends the trap through the benchmark script's relay (ZP_SCALE_TRAP_RELAY, "A.B.C.D:PORT"),
// which sends it on from the printer's own address to UDP port 162 of 127.0.0.1: a Wine
// socket bound to another loopback address sends from 127.0.0.1 all the same, and the agent
// rightly drops a trap from an address that is no printer's. The relay takes the source
// address (4 bytes, network order) followed by the trap.
bool SendTrap(const sockaddr_in& relay, const sockaddr_in& printer, uint32_t status) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return false;
  std::vector<uint8_t> datagram(4);
  std::memcpy(datagram.data(), &printer.sin_addr, 4);
  const std::vector<uint8_t> trap = TrapMessage(status, printer.sin_addr);
  datagram.insert(datagram.end(), trap.begin(), trap.end());
  const bool ok = sendto(s, reinterpret_cast<const char*>(datagram.data()),
                         static_cast<int>(datagram.size()), 0,
                         reinterpret_cast<const sockaddr*>(&relay),
                         sizeof(relay)) == static_cast<int>(datagram.size());
  closesocket(s);
  return ok;
}

StatusNotice StatusNoticeOf(const AgentNotification& n) {
  StatusNotice out;
  if (n.header.code != kStatusNotice) return out;
  out.at = GetTickCount();
  out.handle = n.header.id2;
  UnpackedLists lists;
  if (UnpackLists(n.bytes.data(), n.bytes.size(), sizeof(PTMessageHeader), n.header.list_count,
                  &lists) &&
      lists.count() >= 1 && lists.lists[0].count >= 1)
    out.code = static_cast<uint32_t>(lists.lists[0].values[0].value);
  return out;
}

// The next status notice within the time (0: only one already waiting).
StatusNotice NextStatusNotice(AgentClient& client, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent > timeout_ms) return {};
    AgentNotification n;
    if (!client.WaitNotification(&n, timeout_ms - spent)) return {};
    const StatusNotice out = StatusNoticeOf(n);
    if (out.handle) return out;
  }
}

Printer* FirstNotice(const std::map<uint32_t, Printer*>& by_handle, const StatusNotice& n) {
  auto it = by_handle.find(n.handle);
  if (it == by_handle.end() || it->second->seen) return nullptr;
  it->second->seen = true;
  return it->second;
}

double Percentile(std::vector<DWORD> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// Connects the printer (by its spooler name, or its address and device kind) and subscribes
// to its status and jobs: 0, or the agent's refusal.
int32_t ConnectAndSubscribe(AgentClient& client, Printer& p, uint32_t* tick,
                            DWORD* subscribe_ms) {
  AgentReply reply;
  uint32_t handle = 0;
  if (!p.spooler_name.empty()) {
    uint8_t info[240] = {};
    reply = client.ConnectPrinter(p.spooler_name.c_str(), 0, info);
    handle = LoadLe32(info);
  } else {
    uint8_t pair[34] = {};
    pair[0] = 17;
    pair[2] = 2;
    std::memcpy(pair + 4, &p.address.sin_port, 2);
    std::memcpy(pair + 6, &p.address.sin_addr, 4);
    PropertyValue values[] = {AgentBytesValue(pair, sizeof(pair)),
                              AgentTextValue(p.kind == Kind::kSnmp ? "MIB" : "DQTP")};
    PropertyList list{0, 0, 2, values};
    reply = client.Request(QNRQ_CONNECT_PORT, 0, 0, nullptr, 0, 1, &list, 30000);
    handle = reply.header.id2;
  }
  if (reply.status != 0) return reply.status;
  *tick = reply.header.id1;
  PropertyValue notify[] = {AgentNumberValue(1 | 2), AgentNumberValue(600000)};
  PropertyList notify_list{0, 0, 2, notify};
  const DWORD before = GetTickCount();
  const int32_t subscribed =
      client.Request(QNRQ_NOTIFY_ON, *tick, handle, nullptr, 0, 1, &notify_list, 30000).status;
  *subscribe_ms = GetTickCount() - before;
  if (subscribed == 0) p.handle = handle;
  return subscribed;
}
RequestLoop::RequestLoop(DWORD period_ms, DWORD wait_ms) : period_ms_(period_ms), wait_ms_(wait_ms) {}

RequestLoop::~RequestLoop() { Stop(); }

bool RequestLoop::Open() { return client_.Open() > 0; }

void RequestLoop::Start(const LoopRequest& request) {
  Stop();
  request_ = request;
  times_.clear();
  statuses_.clear();
  lost_ = 0;
  stop_ = false;
  thread_ = CreateThread(nullptr, 0, &RequestLoop::Run, this, 0, nullptr);
}

void RequestLoop::Stop() {
  if (!thread_) return;
  stop_ = true;
  WaitForSingleObject(thread_, wait_ms_ + 30000);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI RequestLoop::Run(void* self) {
  static_cast<RequestLoop*>(self)->Loop();
  return 0;
}

void RequestLoop::Loop() {
  while (!stop_) {
    const DWORD before = GetTickCount();
    const AgentReply reply =
        client_.Request(request_.code, 0, request_.handle,
                        request_.text.empty() ? nullptr : request_.text.c_str(), 0,
                        static_cast<uint32_t>(request_.lists.size()), request_.lists.data(),
                        wait_ms_);
    const DWORD spent = GetTickCount() - before;
    // The client gives the same status for a wait that ran out as for an answer that carries
    // it (a device's time-out): the answer has a message, the client's own no-reply (the wait
    // ran out, or the request could not be sent) has none; a request the transport gave up
    // on comes back as unanswered.
    if (reply.bytes.empty() || reply.status == -kErrorUnanswered) {
      ++lost_;
    } else {
      ++statuses_[reply.status];
      times_.push_back(spent);
    }
    if (period_ms_) Sleep(period_ms_);
  }
}

std::string RequestLoop::Figures() const {
  char text[128];
  std::snprintf(text, sizeof text, "median %.0f ms, 99th percentile %.0f ms, slowest %.0f ms",
                Percentile(times_, 0.5), Percentile(times_, 0.99), Percentile(times_, 1.0));
  return text;
}

std::string RequestLoop::Statuses() const {
  std::string out = lost_ ? "lost: " + std::to_string(lost_) : "";
  for (const auto& [status, count] : statuses_)
    out += (out.empty() ? "" : ", ") + std::to_string(status) + ": " + std::to_string(count);
  return out;
}

}  // namespace zp::bench
