// Benchmark (a measurement, not a test) of the agent at the scale of a print server: the
// agent window runs in this process with the SNMP and control-protocol libraries, and one
// client of its end-point subscribes to every printer.
//
// The printers come from the environment that agent/bench/run-scale-benchmark sets:
//   ZP_SCALE_PRINTERS      "A.B.C.D:PORT,..."  SNMP printers, each on its own loopback address
//   ZP_SCALE_NET_PRINTERS  "A.B.C.D,..."       control-protocol printers, connected directly
//   ZP_SCALE_SPOOLER=1     the SNMP printers are spooler printers of the stand-in spooler,
//                          each on a port named by its address ("A.B.C.D:snmp", SNMP port
//                          161), set up before the agent starts; the client connects them
//                          by name and subscribes to the printers, as clients do in service.
//                          Otherwise the client connects each address directly (CONNECT_PORT).
// Printed: per kind of printer the time to connect and subscribe them all and the time until
// every printer's first status notice (the first full sweep), both from the kind's first
// connect; the answer times of a second client's probe requests sent every 50 ms while the
// control-protocol printers are connected and swept (the agent window's thread answers them
// between its other work); the process's CPU share of one core and its working set over a
// steady period, with Linux's count of the same process and of the test bed's wineserver
// (ZP_SCALE_CPU_METER, see process_cpu.h) and where the period's CPU went by thread (each by
// the module its thread starts in; the threads that ended meanwhile, such as the
// control-protocol library's callback threads, and those that Wine's thread list leaves out,
// together), the threads there are at its end and the threads started during it (in the
// whole process, and by the device pools in all and on the agent window's thread); the
// time from a trap sent from an SNMP printer's address to the client's notice
// (median and 99th percentile, and which traps got none), and the time of one request at the
// end; then the agent's stop (the window closed, as the service stops it): the process's
// threads before it and at their peak while it runs, the window thread's stop steps (each
// hands over the ends of the queues and devices it gets to; the longest, and all together),
// when every device had ended and when the window thread had ended; before and after all
// this, how fast the machine computes, calls into Wine's server and starts threads, and
// what a waiting thread holds of memory, at that moment (machine_speed.h).
//   agent_scale_benchmark [steady seconds, default 20] [traps, default 100]
//   agent_scale_benchmark scenes [seconds per scene]   the scenes of silent printers
//                                                      (stall_scenes.cpp)
#include <winsock.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "agent/bench/machine_speed.h"
#include "agent/bench/process_cpu.h"
#include "agent/bench/scale_bench_printers.h"
#include "agent/bench/stall_scenes.h"
#include "agent/bench/thread_starts.h"
#include "agent/portable/pending_reply.h"
#include "agent/win32/agent_client.h"
#include "agent/win32/agent_window.h"
#include "agent/win32/agent_window_thread.h"
#include "agent/win32/work_thread_starter.h"
#include "base/win32/registry_values.h"
#include "contracts/portable/request_codes.h"
#include "platform/spooler/win32/standin_state_access.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

using namespace bench;

constexpr char kSnmpMonitor[] = "Zerapath Scale SNMP Monitor";
constexpr char kSnmpDriver[] = "Zerapath Scale SNMP Driver";

// Every SNMP printer becomes a printer of the stand-in spooler on a port named by its
// address, whose monitor the agent knows as a network monitor of the SNMP kind, with a
// driver of the same kind: 0, or the spooler's error.
uint32_t AddSpoolerPrinters(std::vector<Printer>& printers) {
  const std::string base = "SOFTWARE\\Kelvo\\Zerapath\\";
  SetMachineNumber(base + "Monitors\\" + kSnmpMonitor, "Category", 2);
  SetMachineNumber(base + "Monitors\\" + kSnmpMonitor, "Type", 1);
  SetMachineText(base + "Monitors\\" + kSnmpMonitor, "Format", ":");
  SetMachineText(base + "Drivers\\" + kSnmpDriver, "Model", "Scale SNMP Model");
  SetMachineNumber(base + "Drivers\\" + kSnmpDriver, "Category", 2);
  SpoolerStateLock lock;
  if (lock.error() && lock.error() != ERROR_INVALID_DATA) return lock.error();
  SpoolerState& state = lock.state();
  InitSpoolerState(state);
  int n = 0;
  for (Printer& p : printers) {
    if (p.kind != Kind::kSnmp) continue;
    const std::string port = std::string(inet_ntoa(p.address.sin_addr)) + ":snmp";
    p.spooler_name = "Scale SNMP Printer " + std::to_string(++n);
    uint32_t error = AddStandInPort(state, port.c_str(), kSnmpMonitor, "Scale SNMP port", 1);
    if (!error)
      error = AddStandInPrinter(state, p.spooler_name.c_str(), "", "", port.c_str(), kSnmpDriver);
    if (error) return error;
  }
  return 0;
}

int Run(int argc, char** argv) {
  const DWORD steady_s = argc > 1 ? std::atoi(argv[1]) : 20;
  const int traps = argc > 2 ? std::atoi(argv[2]) : 100;
  WSADATA wsa;
  WSAStartup(MAKEWORD(1, 1), &wsa);
  if (argc > 1 && std::strcmp(argv[1], "scenes") == 0) return RunStallScenes(argc, argv);
  std::vector<Printer> printers = PrintersFromEnvironment();
  if (printers.empty()) {
    std::fprintf(stderr, "agent_scale_benchmark: ZP_SCALE_PRINTERS names no printer\n");
    return 2;
  }
  const char* spooler = std::getenv("ZP_SCALE_SPOOLER");
  if (spooler && std::strcmp(spooler, "1") == 0) {
    const uint32_t error = AddSpoolerPrinters(printers);
    if (error) {
      std::fprintf(stderr, "agent_scale_benchmark: the stand-in spooler refused (%u)\n", error);
      return 1;
    }
  }
  std::printf("this machine at the start: %s\n", MeasureMachineSpeed().c_str());
  // Status polls every 5 s, so that a steady period sees several.
  const DWORD window_start = GetTickCount();
  test::AgentWindowThread window;
  HANDLE thread = StartAgentWindow(window, "agent_scale_benchmark");
  if (!thread) return 1;
  std::printf("the agent window started in %lu ms\n", GetTickCount() - window_start);
  AgentClient client;
  if (client.Open() <= 0) {
    std::fprintf(stderr, "agent_scale_benchmark: no client end-point\n");
    return 1;
  }

  // Connect and subscribe to every printer, the SNMP printers first. Status notices that
  // come meanwhile count for the first sweep at once.
  struct Connects {
    size_t subscribed = 0;
    DWORD total = 0, slowest = 0, subscribing = 0;
    DWORD first = 0, done = 0;  // ticks of the kind's first connect and of its last answer
    std::map<int32_t, int> refused;
  };
  struct Sweep {
    size_t subscribed = 0, seen = 0, unknown = 0;
    DWORD last = 0;  // tick of the last first notice
  };
  std::map<Kind, Connects> connects;
  std::map<Kind, Sweep> sweep;
  std::map<uint32_t, Printer*> by_handle;
  size_t first = 0;
  // A second client that sends a plain request (NOTIFY_ON without lists, which the agent
  // refuses at once) every 50 ms during the control-protocol connects and sweep. Its
  // end-point stays open to the end of the run.
  RequestLoop probe(50, 30000);
  if (!probe.Open()) {
    std::fprintf(stderr, "agent_scale_benchmark: no probe end-point\n");
    return 1;
  }
  auto take = [&](const StatusNotice& n) {
    const Printer* p = FirstNotice(by_handle, n);
    if (!p) return;
    ++first;
    Sweep& s = sweep[p->kind];
    ++s.seen;
    if (n.code == 0) ++s.unknown;
    s.last = n.at;
  };
  uint32_t tick = 0;
  const WorkThreadStarts pools_before_connects = CountWorkThreadStarts(window.thread_id);
  for (Printer& p : printers) {
    Connects& c = connects[p.kind];
    const DWORD before = GetTickCount();
    if (c.first == 0) {
      c.first = before;
      if (p.kind == Kind::kNet) probe.Start(LoopRequest{QNRQ_NOTIFY_ON, 0, "", {}});
    }
    DWORD subscribing = 0;
    const int32_t status = ConnectAndSubscribe(client, p, &tick, &subscribing);
    const DWORD spent = GetTickCount() - before;
    c.done = GetTickCount();
    c.total += spent;
    c.subscribing += subscribing;
    c.slowest = std::max(c.slowest, spent);
    if (status != 0) {
      ++c.refused[status];
    } else {
      ++c.subscribed;
      ++sweep[p.kind].subscribed;
      by_handle[p.handle] = &p;
    }
    for (StatusNotice n = NextStatusNotice(client, 0); n.handle; n = NextStatusNotice(client, 0))
      take(n);
  }
  for (auto& [kind, c] : connects) {
    std::printf("%s printers: %zu connected%s and subscribed in %lu ms from the first connect "
                "(requests %lu ms, subscribing %lu ms of it; slowest printer %lu ms)\n",
                KindName(kind), c.subscribed,
                kind == Kind::kSnmp && spooler && std::strcmp(spooler, "1") == 0
                    ? " by spooler name"
                    : " by address",
                c.done - c.first, c.total, c.subscribing, c.slowest);
    for (auto& r : c.refused) std::printf("  refused with status %d: %d\n", r.first, r.second);
  }
  const WorkThreadStarts pools_after_connects = CountWorkThreadStarts(window.thread_id);
  std::printf("the device pools started %llu threads during the connects, %llu of them on the "
              "agent window's thread\n",
              static_cast<unsigned long long>(pools_after_connects.all - pools_before_connects.all),
              static_cast<unsigned long long>(pools_after_connects.on_thread -
                                              pools_before_connects.on_thread));

  // First full sweep: every subscribed printer's first status notice. A printer past the
  // SNMP library's sessions is not watched: its first notice says the status is unknown
  // (code 0); the others carry the printer's status.
  while (first < by_handle.size()) {
    const StatusNotice n = NextStatusNotice(client, 120000);
    if (n.handle == 0) break;
    take(n);
  }
  probe.Stop();
  for (auto& [kind, s] : sweep)
    std::printf("first full sweep, %s: %zu of %zu printers in %lu ms from the kind's first "
                "connect (%zu with their status, %zu told the status is unknown)\n",
                KindName(kind), s.seen, s.subscribed, s.last ? s.last - connects[kind].first : 0,
                s.seen - s.unknown, s.unknown);
  if (connects.count(Kind::kNet))
    std::printf("probe requests during the control-protocol connects and sweep: %zu, answered "
                "in %s, %d without an answer\n",
                probe.times().size() + probe.lost(), probe.Figures().c_str(), probe.lost());

  // Steady state: CPU share and working set while the agent polls.
  CpuPeriod steady;
  steady.Start();
  const long starts_before = ThreadStartsSoFar();
  const WorkThreadStarts pools_before = CountWorkThreadStarts(window.thread_id);
  const DWORD steady_start = GetTickCount();
  size_t notices = 0;
  while (GetTickCount() - steady_start < steady_s * 1000)
    if (NextStatusNotice(client, steady_s * 1000 - (GetTickCount() - steady_start)).handle)
      ++notices;
  const long starts = ThreadStartsSoFar() - starts_before;
  const WorkThreadStarts pools_after = CountWorkThreadStarts(window.thread_id);
  const double minutes = (GetTickCount() - steady_start) / 60000.0;
  steady.End();
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("steady %lu s: CPU %.1f %% of one core, working set %zu KB (peak %zu KB), "
              "private %zu KB, %zu status notices\n",
              steady_s, steady.ProcessShare(), memory.WorkingSetSize / 1024,
              memory.PeakWorkingSetSize / 1024, memory.PagefileUsage / 1024, notices);
  steady.Print();
  std::printf("  threads at the steady period's end: %d; started during it: %ld in the process "
              "(%.1f a minute), of them by the device pools %llu (%.1f a minute), %llu on the "
              "agent window's thread\n",
              ThreadCount(GetCurrentProcessId()), starts, minutes > 0 ? starts / minutes : 0.0,
              static_cast<unsigned long long>(pools_after.all - pools_before.all),
              minutes > 0 ? (pools_after.all - pools_before.all) / minutes : 0.0,
              static_cast<unsigned long long>(pools_after.on_thread - pools_before.on_thread));
  // Wine's floor beside it: a trivial program with a window, whose exit code is its working set.
  const long floor_kb = zp::test::RunProgram("wine_floor_probe.exe", "", nullptr, 30000);
  std::printf("working set %zu KB beside Wine's floor %ld KB (a trivial program with a window): "
              "%ld KB above it\n", memory.WorkingSetSize / 1024, floor_kb,
              floor_kb > 0 ? static_cast<long>(memory.WorkingSetSize / 1024) - floor_kb : -1L);

  // Trap to notice: a trap from one SNMP printer's address with a new status value each time.
  std::vector<Printer*> snmp;
  for (Printer& p : printers)
    if (p.kind == Kind::kSnmp && p.handle) snmp.push_back(&p);
  const std::vector<sockaddr_in> relay = AddressesFromEnvironment("ZP_SCALE_TRAP_RELAY");
  if (relay.empty() && traps > 0) {
    std::fprintf(stderr, "agent_scale_benchmark: ZP_SCALE_TRAP_RELAY names no trap relay\n");
    return 2;
  }
  std::vector<DWORD> latencies;
  std::vector<std::string> lost;
  std::map<uint32_t, int> traps_sent;
  for (int i = 0; i < traps && !snmp.empty(); ++i) {
    const Printer& c = *snmp[i % snmp.size()];
    const uint32_t value = NextTrapValue(traps_sent, c.handle);
    const DWORD sent = GetTickCount();
    if (!SendTrap(relay[0], c.address, value)) {
      std::fprintf(stderr, "agent_scale_benchmark: the trap could not be sent\n");
      return 1;
    }
    for (;;) {
      const DWORD spent = GetTickCount() - sent;
      const StatusNotice n = spent < 5000 ? NextStatusNotice(client, 5000 - spent) : StatusNotice{};
      if (n.handle == 0) {
        lost.push_back(std::to_string(i) + ":" + inet_ntoa(c.address.sin_addr));
        break;
      }
      if (n.handle == c.handle && n.code == value) {
        latencies.push_back(n.at - sent);
        break;
      }
    }
  }
  std::printf("trap to notice over %zu traps: median %.0f ms, 99th percentile %.0f ms, %zu without "
              "a notice within 5 s\n",
              latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
              lost.size());
  if (!lost.empty()) {
    std::string list;
    for (const std::string& l : lost) list += " " + l;
    std::printf("  traps without a notice (number:printer):%s\n", list.c_str());
  }

  // Responsiveness: the round trip of a request the agent answers with 0 (a subscribed
  // printer's subscription renewed), so that a transport that stopped meanwhile shows.
  const DWORD before = GetTickCount();
  PropertyValue renew[] = {AgentNumberValue(1 | 2), AgentNumberValue(600000)};
  PropertyList renew_list{0, 0, 2, renew};
  const uint32_t renewed = by_handle.empty() ? 0 : by_handle.begin()->first;
  AgentReply last = client.Request(QNRQ_NOTIFY_ON, tick, renewed, nullptr, 0, 1, &renew_list, 30000);
  std::printf("a request after all this (a subscription renewed): status %d in %lu ms\n",
              last.status, GetTickCount() - before);

  // The agent's stop, as the service stops it: the window closes, the agent object ends every
  // device, the loop waits (bounded) for their ends. A thread of this program counts the
  // process's threads every millisecond meanwhile.
  struct ThreadPeak {
    std::atomic<bool> stop{false};
    std::atomic<int> peak{0};
    static DWORD WINAPI Run(void* self) {
      auto* p = static_cast<ThreadPeak*>(self);
      while (!p->stop) {
        p->peak = std::max(p->peak.load(), ThreadCount(GetCurrentProcessId()));
        Sleep(1);
      }
      return 0;
    }
  } peak;
  const int threads_before = ThreadCount(GetCurrentProcessId());
  HANDLE counter = CreateThread(nullptr, 0, &ThreadPeak::Run, &peak, 0, nullptr);
  const DWORD close = GetTickCount();
  CloseAgentWindow();
  const bool window_ended = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0;
  const DWORD window_ended_ms = GetTickCount() - close;
  peak.stop = true;
  if (counter) {
    WaitForSingleObject(counter, 10000);
    CloseHandle(counter);
  }
  const AgentStopTimes stop = LastAgentStopTimes();
  std::printf("the agent's stop with %zu control-protocol and %zu SNMP printers: threads %d "
              "before, %d at the peak; the window thread's stop steps (each hands over the ends "
              "of the queues and devices it gets to) %lu, the longest %lu ms, %lu ms together; "
              "every device ended %ld ms after the stop began%s; the window thread ended %lu "
              "ms after the close%s\n",
              connects[Kind::kNet].subscribed, connects[Kind::kSnmp].subscribed, threads_before,
              peak.peak.load(), stop.steps, stop.longest_step_ms, stop.steps_ms,
              stop.devices_ended_ms,
              stop.devices_ended_ms < 0 ? " (not within the loop's wait)" : "", window_ended_ms, window_ended ? "" : " (not within 60 s)");
  std::printf("this machine at the end: %s\n", MeasureMachineSpeed().c_str());
  return 0;
}

}  // namespace
}  // namespace zp

int main(int argc, char** argv) { return zp::Run(argc, argv); }
