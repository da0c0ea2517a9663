// Benchmark (a measurement, not a test) of the agent at the scale of a print server: the
// agent window runs in this process with the SNMP library, one client of its end-point
// connects to every network printer named in ZP_SCALE_PRINTERS ("A.B.C.D:PORT,...", each
// printer on its own loopback address, served by agent/bench/run-scale-benchmark's snmpd)
// and subscribes to them all. Printed: the time until every printer's first status
// notice (the first full sweep), the process's CPU share of one core and its working set
// over a steady period, the time from a trap sent from a printer's address to the client's
// notice (median and 99th percentile), and how the connects past the library's session
// limit were answered.
//   agent_scale_benchmark [steady seconds, default 20] [traps, default 100]
#include <winsock.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "agent/portable/pending_reply.h"
#include "agent/win32/agent_client.h"
#include "agent/win32/agent_window.h"
#include "agent/win32/agent_window_thread.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/request_codes.h"
#include "mib/portable/ber_codec.h"
#include "mib/portable/test_fakes.h"

namespace zp {
namespace {

constexpr uint32_t kNotifyBit = 0x40000000;
constexpr uint32_t kStatusNotice = kNotifyBit | 2;
const Oid kStatusName = {1, 3, 6, 1, 4, 1, 32473, 1, 5, 1, 4, 1, 6, 0};
const Oid kOnlineName = {1, 3, 6, 1, 4, 1, 32473, 1, 5, 1, 1, 2, 1, 0};
const uint16_t kEnterprise[] = {1, 3, 6, 1, 4, 1, 32473};

std::vector<sockaddr_in> PrintersFromEnvironment() {
  std::vector<sockaddr_in> out;
  const char* list = std::getenv("ZP_SCALE_PRINTERS");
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
    a.sin_port = htons(static_cast<u_short>(std::atoi(item.c_str() + colon + 1)));
    out.push_back(a);
    at = end + 1;
  }
  return out;
}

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

bool SendTrap(const sockaddr_in& printer, uint32_t status) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in from = printer;
  from.sin_port = 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(162);
  to.sin_addr.s_addr = inet_addr("127.0.0.1");
  std::vector<uint8_t> trap = TrapMessage(status, printer.sin_addr);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0 &&
            sendto(s, reinterpret_cast<const char*>(trap.data()), static_cast<int>(trap.size()), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof(to)) == static_cast<int>(trap.size());
  closesocket(s);
  return ok;
}

// The next status notice within the time: its handle, 0 when none came. value: its flags
// word; code: its status code (0: the status is unknown).
uint32_t NextStatusNotice(AgentClient& client, DWORD timeout_ms, uint32_t* value = nullptr,
                          uint32_t* code = nullptr) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeout_ms) return 0;
    AgentNotification n;
    if (!client.WaitNotification(&n, timeout_ms - spent)) return 0;
    if (n.header.code != kStatusNotice) continue;
    if (value) *value = n.header.result;
    if (code) {
      UnpackedLists lists;
      *code = UnpackLists(n.bytes.data(), n.bytes.size(), sizeof(PTMessageHeader),
                          n.header.list_count, &lists) &&
                      lists.count() >= 1 && lists.lists[0].count >= 1
                  ? lists.lists[0].values[0].value
                  : 0;
    }
    return n.header.id2;
  }
}

struct Connected {
  sockaddr_in address;
  int32_t status;
  uint32_t handle;
};

uint64_t FileTime(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

uint64_t ProcessCpu100ns() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return FileTime(kernel) + FileTime(user);
}

double Percentile(std::vector<DWORD> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

int Run(int argc, char** argv) {
  const DWORD steady_s = argc > 1 ? std::atoi(argv[1]) : 20;
  const int traps = argc > 2 ? std::atoi(argv[2]) : 100;
  WSADATA wsa;
  WSAStartup(MAKEWORD(1, 1), &wsa);
  std::vector<sockaddr_in> printers = PrintersFromEnvironment();
  if (printers.empty()) {
    std::fprintf(stderr, "agent_scale_benchmark: ZP_SCALE_PRINTERS names no printer\n");
    return 2;
  }
  // Status polls every 5 s (PollingLevel 1), so that a steady period sees several.
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\QNAgnt", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    const DWORD level = 1;
    RegSetValueExA(key, "PollingLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level),
                   sizeof(level));
    RegCloseKey(key);
  }
  test::AgentWindowThread window;
  HANDLE thread = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &window, 0, nullptr);
  if (WaitForSingleObject(window.ready, 20000) != WAIT_OBJECT_0 || window.window == nullptr) {
    std::fprintf(stderr, "agent_scale_benchmark: the agent window did not start (%lu)\n",
                 window.error);
    return 1;
  }
  AgentClient client;
  if (client.Open() <= 0) {
    std::fprintf(stderr, "agent_scale_benchmark: no client end-point\n");
    return 1;
  }

  // Connect and subscribe to every printer.
  const DWORD start = GetTickCount();
  std::vector<Connected> connected;
  std::map<int32_t, int> refused;
  uint32_t tick = 0;
  DWORD slowest_connect = 0;
  for (const sockaddr_in& a : printers) {
    uint8_t pair[34] = {};
    pair[0] = 17;
    pair[2] = 2;
    std::memcpy(pair + 4, &a.sin_port, 2);
    std::memcpy(pair + 6, &a.sin_addr, 4);
    PropertyValue values[] = {AgentBytesValue(pair, sizeof(pair)), AgentTextValue("MIB")};
    PropertyList list{0, 0, 2, values};
    const DWORD before = GetTickCount();
    AgentReply reply = client.Request(QNRQ_CONNECT_PORT, 0, 0, nullptr, 0, 1, &list, 30000);
    slowest_connect = std::max(slowest_connect, GetTickCount() - before);
    if (reply.status != 0) {
      ++refused[reply.status];
      continue;
    }
    tick = reply.header.id1;
    PropertyValue notify[] = {AgentNumberValue(1 | 2), AgentNumberValue(600000)};
    PropertyList notify_list{0, 0, 2, notify};
    const int32_t subscribed =
        client.Request(QNRQ_NOTIFY_ON, tick, reply.header.id2, nullptr, 0, 1, &notify_list, 30000).status;
    if (subscribed != 0) ++refused[subscribed];
    else connected.push_back({a, 0, reply.header.id2});
  }
  const DWORD connect_ms = GetTickCount() - start;
  std::printf("printers %zu: %zu connected and subscribed in %lu ms (slowest request %lu ms)\n",
              printers.size(), connected.size(), connect_ms, slowest_connect);
  for (auto& r : refused) std::printf("  refused with status %d: %d\n", r.first, r.second);

  // First full sweep: every subscribed printer's first status notice.
  // A printer past the library's sessions is not watched: its first notice says the
  // status is unknown (code 0); the others carry the printer's status.
  std::map<uint32_t, bool> seen;
  for (const Connected& c : connected) seen[c.handle] = false;
  size_t first = 0, unknown = 0;
  while (first < connected.size()) {
    uint32_t code = 0;
    const uint32_t handle = NextStatusNotice(client, 120000, nullptr, &code);
    if (handle == 0) break;
    auto it = seen.find(handle);
    if (it != seen.end() && !it->second) {
      it->second = true;
      ++first;
      if (code == 0) ++unknown;
    }
  }
  std::printf("first full sweep: %zu of %zu printers in %lu ms from the first connect "
              "(%zu with their status, %zu told the status is unknown)\n",
              first, connected.size(), GetTickCount() - start, first - unknown, unknown);

  // Steady state: CPU share and working set while the agent polls.
  const DWORD steady_start = GetTickCount();
  const uint64_t cpu_start = ProcessCpu100ns();
  size_t notices = 0;
  while (GetTickCount() - steady_start < steady_s * 1000)
    if (NextStatusNotice(client, steady_s * 1000 - (GetTickCount() - steady_start))) ++notices;
  const double wall_ms = GetTickCount() - steady_start;
  const double cpu_ms = (ProcessCpu100ns() - cpu_start) / 10000.0;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("steady %lu s: CPU %.1f %% of one core, working set %zu KB (peak %zu KB), "
              "private %zu KB, %zu status notices\n",
              steady_s, 100.0 * cpu_ms / wall_ms, memory.WorkingSetSize / 1024,
              memory.PeakWorkingSetSize / 1024, memory.PagefileUsage / 1024, notices);

  // Trap to notice: a trap from one printer's address with a new status value each time.
  std::vector<DWORD> latencies;
  int lost = 0;
  for (int i = 0; i < traps && !connected.empty(); ++i) {
    const Connected& c = connected[i % connected.size()];
    // Two status codes the printer knows, alternating per printer from round to round.
    const int round = i / static_cast<int>(connected.size());
    const uint32_t value = (round + i) % 2 ? 30090 : 15001;
    const DWORD sent = GetTickCount();
    if (!SendTrap(c.address, value)) {
      std::fprintf(stderr, "agent_scale_benchmark: the trap could not be sent\n");
      return 1;
    }
    for (;;) {
      uint32_t got = 0;
      const uint32_t handle = NextStatusNotice(client, 5000, &got);
      if (handle == 0) {
        ++lost;
        break;
      }
      if (handle == c.handle) {
        latencies.push_back(GetTickCount() - sent);
        break;
      }
    }
  }
  std::printf("trap to notice over %zu traps: median %.0f ms, 99th percentile %.0f ms, %d without "
              "a notice within 5 s\n",
              latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99), lost);

  // Responsiveness: a plain request's round trip now.
  const DWORD before = GetTickCount();
  AgentReply ping = client.Request(QNRQ_NOTIFY_ON, tick, connected.empty() ? 0 : connected[0].handle,
                                   nullptr, 0, 0, nullptr, 30000);
  std::printf("a request after all this (NOTIFY_ON without lists): status %d in %lu ms\n",
              ping.status, GetTickCount() - before);

  CloseAgentWindow();
  WaitForSingleObject(thread, 30000);
  return 0;
}

}  // namespace
}  // namespace zp

int main(int argc, char** argv) { return zp::Run(argc, argv); }
