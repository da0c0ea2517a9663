// Scenes of printers that fall silent, measured against the agent window in this process
// (a benchmark, not a test). Load: every SNMP and control-protocol printer the script names
// connected by address and subscribed by one client, PollingLevel 1; a probe client reads a
// healthy SNMP printer's status every 50 ms; a watchdog sends the agent window a message
// every 20 ms; traps from the healthy SNMP printers (one every 500 ms, each a change of its
// printer's status) and one status change per scene that only the polls read give the time
// until the subscribed client's notices.
//
// The scenes (the last SNMP and the last control-protocol printer of the lists are the ones
// silenced; the job-language printer is added for its two scenes):
//   1 all printers healthy
//   2 one control-protocol printer silent, polls only
//   3 the same, and one client reading its properties in a loop
//   4 one SNMP printer silent, one client reading its properties
//   5 the job-language printer on LPT1 silent, one client reading its properties
//   6 the job-language printer on LPT1 healthy, no reader
// (6 runs before 5, so that the job-language printer need not come back from its silence.)
// Then the scenes of requests piling up for a silent printer, 7 to 13 (queue_scenes.cpp),
// the last of which stops the agent.
// Printed per scene: the probe's median, 99th percentile and maximum, the window's longest
// stall, the requests lost (no answer within the wait, or the transport gave up on them),
// the reader's answers, and how late the healthy printers' notices came.
//
// Arguments: "scenes" [seconds per scene, default 30] [the scenes to run: "N,N-M,...",
// default all]; "scenes asker ..." is a client process of queue_scenes.cpp.
// Environment (agent/bench/run-scale-benchmark --scenes sets it):
//   ZP_SCALE_PRINTERS, ZP_SCALE_NET_PRINTERS, ZP_SCALE_TRAP_RELAY  as for the scale run
//   ZP_SCALE_SCENE_CONTROL  "A.B.C.D:PORT", the script's control socket: one datagram
//                           "stop KIND" or "resume KIND" (KIND snmp, net, local) stops or
//                           resumes that printer's simulator process, "status CODE" sets
//                           the status of the healthy SNMP printers' simulator; answered "ok"
#include "agent/bench/stall_scenes.h"

#include <winsock.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/bench/queue_scenes.h"
#include "agent/bench/scale_bench_printers.h"
#include "agent/bench/stall_scene_tools.h"
#include "agent/win32/agent_window.h"
#include "agent/win32/agent_window_thread.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"
#include "platform/spooler/win32/standin_state_access.h"

namespace zp::bench {
namespace {

constexpr DWORD kProbePeriodMs = 50;
constexpr DWORD kTrapPeriodMs = 500;
constexpr DWORD kNoticeLimitMs = 10000;   // a trap without its notice by then counts as missed

struct Scene {
  int number;
  const char* name;
  std::optional<Kind> silent;  // the kind of the printer silenced for the scene
  bool reader = false;         // a client reads the silent printer's properties in a loop
  bool keep_silent = false;    // the next scene keeps the printer silent
  bool local = false;          // the job-language printer takes part
};

// Whether the scene of that number is to run: every scene when none was chosen.
bool Chosen(const std::set<int>& numbers, int number) {
  return numbers.empty() || numbers.count(number) != 0;
}

// "N,N-M,..." as a set of numbers.
std::set<int> SceneNumbers(const char* text) {
  std::set<int> out;
  std::string all = text ? text : "";
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    const size_t dash = item.find('-');
    const int first = std::atoi(item.c_str());
    const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
    for (int n = first; n <= last && n - first < 100; ++n) out.insert(n);
    at = end + 1;
  }
  return out;
}

struct SceneFigures {
  int number = 0;
  std::string name, load;
  size_t probe_answered = 0;
  int probe_lost = 0;
  double probe_median = -1, probe_p99 = -1, probe_max = -1;
  DWORD stall = 0;
  int watchdog_messages = 0;
  size_t reader_calls = 0;
  int reader_lost = 0;
  std::string reader_figures, reader_statuses;
  size_t traps = 0, notified = 0;
  double notice_median = -1, notice_p99 = -1, notice_max = -1;
  size_t polled = 0, polled_notified = 0;  // polled: the printers whose status was changed
  bool status_refused = false;               // the script did not change the status
  double polled_median = -1, polled_max = -1;
};

// Status changes of the healthy SNMP printers, and how late their notices come:
// - traps from the printers in turn, every 500 ms, each with the status value its printer did
//   not have last; a notice that carries a trap's value ends its wait;
// - once per scene, 2 s in, a new status value in the simulator of every healthy SNMP
//   printer at once (through the script), which only the agent's polls read: the time until
//   each printer's notice of it.
class NoticeLateness {
 public:
  NoticeLateness(AgentClient& client, const sockaddr_in& relay, const sockaddr_in& control,
                 std::vector<Printer*> printers)
      : client_(client), relay_(relay), control_(control), printers_(std::move(printers)) {}

  // Runs for duration_ms, then waits up to kNoticeLimitMs for the notices still due.
  void Run(DWORD duration_ms, SceneFigures* out) {
    waiting_.clear();
    late_.clear();
    polled_late_.clear();
    polled_waiting_.clear();
    sent_ = 0;
    bool changed = false;
    const DWORD start = GetTickCount();
    DWORD next = start;
    while (GetTickCount() - start < duration_ms) {
      if (!changed && GetTickCount() - start >= 2000) {
        changed = true;
        changed_at_ = GetTickCount();
        const uint32_t value = polled_value_ == 10023 ? 10001 : 10023;
        if (SceneCommand(control_, "status " + std::to_string(value))) {
          polled_value_ = value;
          for (Printer* p : printers_) polled_waiting_.push_back(p->handle);
          out->polled = printers_.size();
        } else {
          out->status_refused = true;
        }
      }
      if (!printers_.empty() && static_cast<LONG>(GetTickCount() - next) >= 0) {
        Printer& p = *printers_[sent_ % printers_.size()];
        const uint32_t value = NextTrapValue(values_, p.handle);
        if (SendTrap(relay_, p.address, value)) waiting_.push_back({p.handle, value, GetTickCount()});
        ++sent_;
        next += kTrapPeriodMs;
      }
      Take(20);
    }
    const DWORD drain = GetTickCount();
    while ((!waiting_.empty() || !polled_waiting_.empty()) && GetTickCount() - drain < kNoticeLimitMs)
      Take(100);
    Take(0);
    out->traps = sent_;
    out->notified = late_.size();
    out->notice_median = Percentile(late_, 0.5);
    out->notice_p99 = Percentile(late_, 0.99);
    out->notice_max = Percentile(late_, 1.0);
    out->polled_notified = polled_late_.size();
    out->polled_median = Percentile(polled_late_, 0.5);
    out->polled_max = Percentile(polled_late_, 1.0);
  }

 private:
  struct Due {
    uint32_t handle, value;
    DWORD sent;
  };
  void Take(DWORD timeout_ms) {
    const StatusNotice n = NextStatusNotice(client_, timeout_ms);
    if (n.handle) {
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if (it->handle == n.handle && it->value == n.code) {
          late_.push_back(n.at - it->sent);
          waiting_.erase(it);
          break;
        }
      auto polled = std::find(polled_waiting_.begin(), polled_waiting_.end(), n.handle);
      if (n.code == polled_value_ && polled != polled_waiting_.end()) {
        polled_late_.push_back(n.at - changed_at_);
        polled_waiting_.erase(polled);
      }
    }
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                  [](const Due& d) { return GetTickCount() - d.sent > kNoticeLimitMs; }),
                   waiting_.end());
  }

  AgentClient& client_;
  sockaddr_in relay_, control_;
  std::vector<Printer*> printers_;
  std::map<uint32_t, int> values_;
  std::vector<Due> waiting_;
  std::vector<DWORD> late_;
  size_t sent_ = 0;
  uint32_t polled_value_ = 10001;  // the simulator's status: its own at the start
  DWORD changed_at_ = 0;
  std::vector<uint32_t> polled_waiting_;
  std::vector<DWORD> polled_late_;
};

void PrintScene(const SceneFigures& f) {
  std::printf("  probe: %zu answered, median %.0f ms, 99th percentile %.0f ms, slowest %.0f ms, "
              "%d lost\n",
              f.probe_answered, f.probe_median, f.probe_p99, f.probe_max, f.probe_lost);
  std::printf("  agent window's longest stall: %lu ms (%d watchdog messages)\n", f.stall,
              f.watchdog_messages);
  if (f.reader_calls)
    std::printf("  reader: %zu calls, answered in %s, %d lost; statuses %s\n", f.reader_calls,
                f.reader_figures.c_str(), f.reader_lost, f.reader_statuses.c_str());
  std::printf("  healthy printers' notices: %zu of %zu traps notified within %lu s, late by "
              "median %.0f ms, 99th percentile %.0f ms, at most %.0f ms\n",
              f.notified, f.traps, kNoticeLimitMs / 1000, f.notice_median, f.notice_p99,
              f.notice_max);
  if (f.status_refused)
    std::printf("  a status change read by the polls: none made (the script did not set the "
                "status)\n");
  else
    std::printf("  a status change read by the polls: %zu of %zu printers notified, after "
                "median %.0f ms, at most %.0f ms\n",
                f.polled_notified, f.polled, f.polled_median, f.polled_max);
  std::printf("  load average %s\n", f.load.c_str());
  std::fflush(stdout);
}

}  // namespace

int RunStallScenes(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[2], "asker") == 0) return RunAskerProcess(argc, argv);
  const DWORD scene_ms = (argc > 2 ? std::atoi(argv[2]) : 30) * 1000;
  const std::set<int> numbers = SceneNumbers(argc > 3 ? argv[3] : nullptr);
  std::vector<Printer> printers = PrintersFromEnvironment();
  const std::vector<sockaddr_in> relay = AddressesFromEnvironment("ZP_SCALE_TRAP_RELAY");
  const std::vector<sockaddr_in> control = AddressesFromEnvironment("ZP_SCALE_SCENE_CONTROL");
  size_t snmp_count = 0, net_count = 0;
  for (const Printer& p : printers) (p.kind == Kind::kSnmp ? snmp_count : net_count)++;
  if (snmp_count < 2 || net_count < 1 || relay.empty() || control.empty()) {
    std::fprintf(stderr, "agent_scale_benchmark scenes: needs two SNMP printers, one "
                         "control-protocol printer, the trap relay and the scene control\n");
    return 2;
  }
  {
    SpoolerStateLock lock;
    if (lock.error() && lock.error() != ERROR_INVALID_DATA) {
      std::fprintf(stderr, "agent_scale_benchmark scenes: the stand-in spooler (%lu)\n",
                   lock.error());
      return 1;
    }
    InitSpoolerState(lock.state());
  }
  test::AgentWindowThread window;
  HANDLE thread = StartAgentWindow(window, "agent_scale_benchmark scenes");
  if (!thread) return 1;
  AgentClient client;
  RequestLoop probe(kProbePeriodMs, kRequestWaitMs);
  RequestLoop reader(0, kRequestWaitMs);
  if (client.Open() <= 0 || !probe.Open() || !reader.Open()) {
    std::fprintf(stderr, "agent_scale_benchmark scenes: no client end-point\n");
    return 1;
  }

  // Every printer connected and subscribed, and its first status notice.
  std::map<uint32_t, Printer*> by_handle;
  uint32_t tick = 0;
  for (Printer& p : printers) {
    DWORD subscribing = 0;
    const int32_t status = ConnectAndSubscribe(client, p, &tick, &subscribing);
    if (status != 0) {
      std::fprintf(stderr, "agent_scale_benchmark scenes: a %s printer refused (%d)\n",
                   KindName(p.kind), status);
      return 1;
    }
    by_handle[p.handle] = &p;
  }
  size_t seen = 0;
  for (DWORD start = GetTickCount(); seen < printers.size() && GetTickCount() - start < 60000;) {
    if (FirstNotice(by_handle, NextStatusNotice(client, 1000))) ++seen;
  }
  std::printf("%zu SNMP and %zu control-protocol printers subscribed, %zu of them with a first "
              "status notice\n",
              snmp_count, net_count, seen);

  Printer* probed = nullptr;
  Printer* silent_snmp = nullptr;
  Printer* silent_net = nullptr;
  std::vector<Printer*> trapped;
  for (Printer& p : printers) {
    if (p.kind == Kind::kSnmp) {
      if (!probed) probed = &p;
      silent_snmp = &p;
    } else {
      silent_net = &p;
    }
  }
  for (Printer& p : printers)
    if (p.kind == Kind::kSnmp && &p != silent_snmp) trapped.push_back(&p);
  Printer local{Kind::kLocal, sockaddr_in{}, kLocalPrinter};
  bool local_joined = false;

  const LoopRequest probe_request{QNRQ_GET_PRINTER_DATA, probed->handle, "",
                                  {PropertyList{prop::kStatusCode, 0, 0, nullptr}}};
  auto reading = [&](Kind kind) {
    const Printer& read = kind == Kind::kSnmp ? *silent_snmp : kind == Kind::kNet ? *silent_net
                                                                                 : local;
    return SilentPrinterRead(kind, read.handle);
  };

  // In the order they run (6 before 5, so that the job-language printer need not come back
  // from its silence).
  const Scene order[] = {
      {1, "all printers healthy", std::nullopt},
      {2, "one control-protocol printer silent, polls only", Kind::kNet, false, true},
      {3, "the same, and one client reading its properties in a loop", Kind::kNet, true},
      {4, "one SNMP printer silent, one client reading its properties", Kind::kSnmp, true},
      {6, "the job-language printer on LPT1 healthy, no reader", std::nullopt, false, false, true},
      {5, "the job-language printer on LPT1 silent, one client reading its properties",
       Kind::kLocal, true, false, true},
  };
  constexpr size_t kScenes = sizeof(order) / sizeof(order[0]);
  std::vector<SceneFigures> figures;
  size_t planned = 0;
  Watchdog watchdog(window.window);
  NoticeLateness notices(client, relay[0], control[0], trapped);
  bool silenced = false;
  for (size_t i = 0; i < kScenes; ++i) {
    const Scene& scene = order[i];
    if (!Chosen(numbers, scene.number)) continue;
    ++planned;
    if (scene.local && !local_joined) {
      if (JoinLocalPrinter(client, window.window, local, &tick) != 0) break;
      local_joined = true;
    }
    // The printer stays silent for the next scene only when that one runs.
    const bool keep_silent =
        scene.keep_silent && i + 1 < kScenes && Chosen(numbers, order[i + 1].number);
    SceneFigures f;
    f.number = scene.number;
    f.name = scene.name;
    std::printf("scene %d: %s (%lu s)\n", scene.number, scene.name, scene_ms / 1000);
    std::fflush(stdout);
    if (scene.silent && !silenced) {
      if (!SceneCommand(control[0], std::string("stop ") + KindWord(*scene.silent))) {
        std::fprintf(stderr, "agent_scale_benchmark scenes: the script did not stop the printer\n");
        break;
      }
      silenced = true;
    }
    watchdog.Start();
    probe.Start(probe_request);
    if (scene.reader) reader.Start(reading(*scene.silent));
    notices.Run(scene_ms, &f);
    watchdog.Stop();
    probe.Stop();
    if (silenced && !keep_silent) {
      SceneCommand(control[0], std::string("resume ") + KindWord(*scene.silent));
      silenced = false;
    }
    if (scene.reader) {
      reader.Stop();
      f.reader_calls = reader.times().size() + reader.lost();
      f.reader_lost = reader.lost();
      f.reader_figures = reader.Figures();
      f.reader_statuses = reader.Statuses();
    }
    f.load = LoadAverage();
    f.probe_answered = probe.times().size();
    f.probe_lost = probe.lost();
    f.probe_median = Percentile(probe.times(), 0.5);
    f.probe_p99 = Percentile(probe.times(), 0.99);
    f.probe_max = Percentile(probe.times(), 1.0);
    f.stall = watchdog.longest();
    f.watchdog_messages = watchdog.count();
    PrintScene(f);
    figures.push_back(f);
    if (scene.silent && !keep_silent) Sleep(kSettleMs);
  }

  // The table, in the order of the scenes' numbers.
  std::sort(figures.begin(), figures.end(),
            [](const SceneFigures& a, const SceneFigures& b) { return a.number < b.number; });
  if (!figures.empty())
    std::printf("\n| scene | probe median / p99 / max | window's longest stall | lost | reader "
                "| healthy printers' trap notices (median / p99 / max) | their polled change "
                "(median / max) | load |\n|---|---|---|---|---|---|---|---|\n");
  for (const SceneFigures& f : figures) {
    char polled[96] = "none made (the script did not set the status)";
    if (!f.status_refused)
      std::snprintf(polled, sizeof polled, "%zu of %zu: %.0f / %.0f ms", f.polled_notified,
                    f.polled, f.polled_median, f.polled_max);
    std::printf("| %s | %.0f / %.0f / %.0f ms | %lu ms | %d of %zu probes, %d of %zu reads | %s | "
                "%zu of %zu in %lu s: %.0f / %.0f / %.0f ms | %s | %s |\n",
                f.name.c_str(), f.probe_median, f.probe_p99, f.probe_max, f.stall, f.probe_lost,
                f.probe_answered + f.probe_lost, f.reader_lost, f.reader_calls,
                f.reader_calls ? f.reader_statuses.c_str() : "-", f.notified, f.traps,
                kNoticeLimitMs / 1000, f.notice_median, f.notice_p99, f.notice_max, polled,
                f.load.c_str());
  }
  std::fflush(stdout);
  bool complete = figures.size() == planned;

  // The scenes of requests piling up for a silent printer; the last of them stops the agent.
  std::set<int> queue_numbers;
  for (int n = kFirstQueueScene; n <= kAgentStopScene; ++n)
    if (Chosen(numbers, n)) queue_numbers.insert(n);
  if (complete && !queue_numbers.empty()) {
    QueueSceneBed bed{client, window, thread, control[0], *silent_net, *silent_snmp, local,
                      local_joined, tick, probe, probe_request};
    complete = RunQueueScenes(bed, queue_numbers);
  }
  if (!queue_numbers.count(kAgentStopScene)) {
    CloseAgentWindow();
    WaitForSingleObject(thread, 30000);
  }
  return complete ? 0 : 1;
}

}  // namespace zp::bench
