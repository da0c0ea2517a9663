// Scenes of requests piling up for a silent printer, measured against the agent window in
// this process (a benchmark, not a test). Each silences one printer as stall_scenes.cpp
// does and measures the queue of the printer's device (its request figures, read through
// the agent object on the window's thread), what the asking clients got back, the window's
// longest stall (the watchdog's slowest message) and this process's working set; the probe
// reads a healthy SNMP printer every 50 ms meanwhile. The scenes:
//    7-9  one client asks the silent printer ten times a second for a minute without
//         waiting for the answers (a status window refreshing, a script in a loop):
//         control protocol, SNMP, job language. Then, its requests still waiting, the
//         printer's device is removed (the client's port released; the job-language printer
//         taken off the spooler); then the printer is resumed and connected again.
//  10-12  three client processes ask the silent printer ten times a second each; after 5 s
//         they are ended hard (TerminateProcess: their transport end-points go) while their
//         requests wait, and the device is watched for 30 s more: control protocol, SNMP,
//         job language.
//     13  one client asks the silent control-protocol printer ten times a second; after
//         10 s the agent window is closed (the agent stops) with the requests waiting.
// A request is lost when no answer came within the client's 60 s, or the transport gave up
// on it.
#include "agent/bench/queue_scenes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/bench/stall_scene_tools.h"
#include "agent/win32/agent_window.h"
#include "base/portable/error_numbers.h"
#include "base/win32/os_info.h"
#include "contracts/portable/request_codes.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "transport/win32/transport_messages.h"
#include "transport/win32/transport_sockets.h"

namespace zp::bench {

namespace {

constexpr DWORD kAskPeriodMs = 100;           // ten times a second
constexpr DWORD kAskMinuteMs = 60000;
constexpr DWORD kAskBeforeStopMs = 10000;     // the agent-stop scene asks this long first
constexpr DWORD kAskBeforeKillMs = 5000;
constexpr DWORD kWatchAfterKillMs = 30000;
constexpr int kKilledClients = 3;
constexpr DWORD kSampleMs = 500;

// A client of its own that sends one request every period without waiting for the answers,
// from a thread of its own, and keeps what came back: each answer by status, or the request
// lost (no answer within kRequestWaitMs, the transport gave up on it, or it could not be
// sent). Opened once and kept to the end of the program, as the scenes' other clients.
class Asker {
 public:
  Asker() = default;
  ~Asker() {
    StopAsking();
    if (socket_) PT_CloseSocket(socket_);
  }
  Asker(const Asker&) = delete;
  Asker& operator=(const Asker&) = delete;

  bool Open() {
    PTAddress own{};
    std::strncpy(own.computer, OwnComputerName(), sizeof(own.computer) - 1);
    if (PT_OpenSocket(&own, nullptr, &socket_) < 0) {
      socket_ = nullptr;
      return false;
    }
    // As the agent's clients do: 1000 ms for an answer, two resends.
    PT_SetResponseTimeout(socket_, 1000, 2);
    return true;
  }
  // Starts a new round: the figures of the last one are forgotten.
  void Start(const LoopRequest& request, DWORD period_ms) {
    StopAsking();
    {
      std::lock_guard<std::mutex> hold(lock_);
      waiting_.clear();
      statuses_.clear();
      sent_ = 0;
      lost_ = 0;
    }
    request_ = request;
    period_ms_ = period_ms;
    stop_ = false;
    thread_ = CreateThread(nullptr, 0, &Asker::Run, this, 0, nullptr);
  }
  void StopAsking() {
    if (!thread_) return;
    stop_ = true;
    WaitForSingleObject(thread_, 30000);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  // After StopAsking: until every request sent has its answer or counts as lost.
  void WaitForAnswers() {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        Expire(GetTickCount());
        if (waiting_.empty()) return;
      }
      Sleep(100);
    }
  }

  struct Count {
    size_t sent = 0, answered = 0, busy = 0, waiting = 0;
    int lost = 0;
    std::string statuses;  // "status: count, ..."
  };
  Count Counted() {
    std::lock_guard<std::mutex> hold(lock_);
    Count c;
    c.sent = sent_;
    c.lost = lost_;
    c.waiting = waiting_.size();
    for (const auto& [status, count] : statuses_) {
      c.answered += count;
      if (status == kAgentDeviceBusy) c.busy += count;
      c.statuses += (c.statuses.empty() ? "" : ", ") + std::to_string(status) + ": " +
                    std::to_string(count);
    }
    return c;
  }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<Asker*>(self)->Loop();
    return 0;
  }
  void Loop() {
    PTAddress agent{};
    std::strncpy(agent.computer, OwnComputerName(), sizeof(agent.computer) - 1);
    agent.id = kAgentServiceEndpoint;
    DWORD next = GetTickCount();
    while (!stop_) {
      {
        // Held over the send, so that a fast answer waits until its request is recorded.
        std::lock_guard<std::mutex> hold(lock_);
        const uint32_t sequence = PT_RequestMessage(
            socket_, &agent, request_.code, 0, request_.handle,
            request_.text.empty() ? nullptr : request_.text.c_str(), 0,
            static_cast<uint32_t>(request_.lists.size()), request_.lists.data(), &OnReply, this);
        ++sent_;
        if (sequence)
          waiting_[sequence] = GetTickCount();
        else
          ++lost_;
        Expire(GetTickCount());
      }
      next += period_ms_;
      const DWORD now = GetTickCount();
      if (static_cast<LONG>(next - now) > 0)
        Sleep(next - now);
      else
        next = now;
    }
  }
  // Under lock_: requests without an answer after kRequestWaitMs are lost.
  void Expire(DWORD now) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (now - it->second > kRequestWaitMs) {
        ++lost_;
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }
  static void OnReply(void* context, PTSocket*, const PTAddress*, int32_t status,
                      uint32_t sequence, const void*, uint32_t) {
    auto* self = static_cast<Asker*>(context);
    std::lock_guard<std::mutex> hold(self->lock_);
    auto it = self->waiting_.find(sequence);
    if (it == self->waiting_.end()) return;  // counted as lost already
    if (status == -kErrorUnanswered)
      ++self->lost_;
    else
      ++self->statuses_[status];
    self->waiting_.erase(it);
  }

  PTSocket* socket_ = nullptr;
  LoopRequest request_;
  DWORD period_ms_ = kAskPeriodMs;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<uint32_t, DWORD> waiting_;  // sequence: sent at
  std::map<int32_t, int> statuses_;
  size_t sent_ = 0;
  int lost_ = 0;
};

enum class SceneKind { kAskAMinute, kKilledClients, kAgentStop };

struct QueueFigures {
  int number = 0;
  SceneKind scene = SceneKind::kAskAMinute;
  Kind kind = Kind::kNet;
  std::string load;
  Asker::Count asked;                 // the asking client's (none for the killed clients)
  std::string killed_clients;         // what the killed clients had sent when they were ended
  bool device_read = false;           // the device's figures were read
  QueuedRequestFigures end;             // the device's figures at the end of the asking
  QueuedRequestFigures delta;           // their counts over the scene
  size_t most_sampled = 0;            // the most waiting in the samples
  size_t waiting_at_kill = 0;
  uint64_t carried_after_kill = 0;    // begun against the printer after the clients were ended
  long emptied_after_ms = -1;         // the queue empty, from the kill
  size_t waiting_after = 0;           // waiting at the end of the watch
  DWORD stall_asking = 0, stall_end = 0;  // the window: while asked; at the removal or stop
  long removed_ms = -1;               // the device gone, from the removal
  long window_gone_ms = -1, thread_ended_ms = -1;  // from the close
  size_t ws_before = 0, ws_after = 0;
  std::string probe;
};

const char* KindLabel(Kind kind) {
  return kind == Kind::kNet ? "control-protocol" : kind == Kind::kSnmp ? "SNMP" : "job-language";
}

QueuedRequestFigures Delta(const QueuedRequestFigures& after, const QueuedRequestFigures& before) {
  QueuedRequestFigures d = after;
  d.refused -= before.refused;
  d.dropped_gone -= before.dropped_gone;
  d.timed_out_old -= before.timed_out_old;
  d.carried_out -= before.carried_out;
  return d;
}

void DrainNotices(AgentClient& client) {
  while (NextStatusNotice(client, 0).handle) {
  }
}

// Samples the device's figures every kSampleMs for duration_ms (taking the notices that
// came meanwhile): the most waiting seen.
size_t Sample(QueueSceneBed& bed, const Printer& p, DWORD duration_ms,
              const std::function<void(const QueuedRequestFigures&, DWORD at)>& seen = nullptr) {
  size_t most = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < duration_ms) {
    Sleep(std::min<DWORD>(kSampleMs, duration_ms - (GetTickCount() - start)));
    DrainNotices(bed.client);
    if (const std::optional<QueuedRequestFigures> f = DeviceRequestFigures(p)) {
      most = std::max(most, f->waiting);
      if (seen) seen(*f, GetTickCount());
    }
  }
  return most;
}

std::string ProbeFigures(const RequestLoop& probe) {
  char text[96];
  std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f ms, %d lost", Percentile(probe.times(), 0.5),
                Percentile(probe.times(), 0.99), Percentile(probe.times(), 1.0), probe.lost());
  return text;
}

// Removes the printer's device with its requests still waiting: a printer connected by
// address is released by the client that connected it; the job-language printer is taken
// off the spooler with its port. Waits (30 s at most) for the device to be gone: the time,
// or -1.
long RemoveDevice(QueueSceneBed& bed, Printer& p) {
  const DWORD start = GetTickCount();
  if (p.kind == Kind::kLocal) {
    test::RunProgram("spooler_tool.exe", std::string("remove-printer \"") + kLocalPrinter + "\"",
                     nullptr, 30000);
    test::RunProgram("spooler_tool.exe", "remove-port LPT1:", nullptr, 30000);
    DWORD_PTR result = 0;
    SendMessageTimeoutA(bed.window.window, WM_WININICHANGE, 0,
                        reinterpret_cast<LPARAM>("Devices"), SMTO_NORMAL, 60000, &result);
  } else {
    // The agent does not answer a port's release: the request is sent and not waited for.
    bed.client.Request(QNRQ_CLOSE_PORT, bed.tick, p.handle, nullptr, 0, 0, nullptr, 0);
  }
  if (!test::WaitUntil([&] { return !DeviceRequestFigures(p); }, 30000, 10)) return -1;
  return static_cast<long>(GetTickCount() - start);
}

// The printer is connected again after its device was removed.
bool Reconnect(QueueSceneBed& bed, Printer& p) {
  if (p.kind == Kind::kLocal) return JoinLocalPrinter(bed.client, bed.window.window, p, &bed.tick) == 0;
  DWORD subscribing = 0;
  return ConnectAndSubscribe(bed.client, p, &bed.tick, &subscribing) == 0;
}

Printer& PrinterOf(QueueSceneBed& bed, Kind kind) {
  return kind == Kind::kNet ? bed.net : kind == Kind::kSnmp ? bed.snmp : bed.local;
}

// Scenes 7-9 and 13: one client asks the silent printer ten times a second; then its device
// is removed, or the agent stopped.
bool AskTheSilentPrinter(QueueSceneBed& bed, Watchdog& watchdog, Asker& asker, QueueFigures* f) {
  Printer& p = PrinterOf(bed, f->kind);
  const bool stop_agent = f->scene == SceneKind::kAgentStop;
  const std::optional<QueuedRequestFigures> before = DeviceRequestFigures(p);
  f->ws_before = WorkingSetKb();
  if (!SceneCommand(bed.control, std::string("stop ") + KindWord(f->kind))) return false;
  watchdog.Start();
  bed.probe.Start(bed.probe_request);
  asker.Start(SilentPrinterRead(f->kind, p.handle), kAskPeriodMs);
  f->most_sampled = Sample(bed, p, stop_agent ? kAskBeforeStopMs : kAskMinuteMs);
  asker.StopAsking();
  bed.probe.Stop();
  f->probe = ProbeFigures(bed.probe);
  if (const std::optional<QueuedRequestFigures> end = DeviceRequestFigures(p); end && before) {
    f->device_read = true;
    f->end = *end;
    f->delta = Delta(*end, *before);
  }
  f->stall_asking = watchdog.longest();
  watchdog.Start();
  if (stop_agent) {
    const DWORD close = GetTickCount();
    CloseAgentWindow();
    if (test::WaitUntil([&] { return !IsWindow(bed.window.window); }, 60000, 1))
      f->window_gone_ms = static_cast<long>(GetTickCount() - close);
    if (WaitForSingleObject(bed.window_thread, 60000) == WAIT_OBJECT_0)
      f->thread_ended_ms = static_cast<long>(GetTickCount() - close);
  } else {
    f->removed_ms = RemoveDevice(bed, p);
    Sleep(2000);  // the watchdog goes on past the removal
  }
  watchdog.Stop();
  f->stall_end = watchdog.longest();
  asker.WaitForAnswers();
  f->asked = asker.Counted();
  f->ws_after = WorkingSetKb();
  SceneCommand(bed.control, std::string("resume ") + KindWord(f->kind));
  if (stop_agent) return true;
  Sleep(kSettleMs);
  return Reconnect(bed, p);
}

// Scenes 10-12: client processes ask the silent printer, and are ended while their requests
// wait.
bool KillTheAskingClients(QueueSceneBed& bed, Watchdog& watchdog, QueueFigures* f) {
  Printer& p = PrinterOf(bed, f->kind);
  const std::optional<QueuedRequestFigures> before = DeviceRequestFigures(p);
  f->ws_before = WorkingSetKb();
  if (!before || !SceneCommand(bed.control, std::string("stop ") + KindWord(f->kind)))
    return false;
  watchdog.Start();
  bed.probe.Start(bed.probe_request);
  std::vector<std::unique_ptr<test::ChildProcess>> clients;
  char arguments[96];
  std::snprintf(arguments, sizeof arguments, "scenes asker %s %lu", KindWord(f->kind),
                static_cast<unsigned long>(p.handle));
  for (int i = 0; i < kKilledClients; ++i) {
    clients.push_back(std::make_unique<test::ChildProcess>());
    std::string line;
    if (!test::StartProgram(clients.back().get(), "agent_scale_benchmark.exe", arguments) ||
        !clients.back()->ReadLine(&line, 30000) || line != "asking") {
      std::fprintf(stderr, "agent_scale_benchmark scenes: an asking client did not start\n");
      return false;
    }
  }
  f->most_sampled = Sample(bed, p, kAskBeforeKillMs);
  for (auto& c : clients) TerminateProcess(c->Process(), 9);
  for (auto& c : clients) WaitForSingleObject(c->Process(), 10000);
  const DWORD killed = GetTickCount();
  for (auto& c : clients) {
    // Its last line: "sent S answered A busy B".
    std::string out = c->Output();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    const size_t at = out.rfind('\n');
    f->killed_clients += (f->killed_clients.empty() ? "" : "; ") +
                         (at == std::string::npos ? out : out.substr(at + 1));
  }
  const std::optional<QueuedRequestFigures> at_kill = DeviceRequestFigures(p);
  if (at_kill) f->waiting_at_kill = at_kill->waiting;
  f->most_sampled = std::max(
      f->most_sampled, Sample(bed, p, kWatchAfterKillMs, [&](const QueuedRequestFigures& s, DWORD at) {
        if (s.waiting == 0 && f->emptied_after_ms < 0)
          f->emptied_after_ms = static_cast<long>(at - killed);
      }));
  bed.probe.Stop();
  f->probe = ProbeFigures(bed.probe);
  watchdog.Stop();
  f->stall_asking = watchdog.longest();
  if (const std::optional<QueuedRequestFigures> end = DeviceRequestFigures(p); end && at_kill) {
    f->device_read = true;
    f->end = *end;
    f->delta = Delta(*end, *before);
    f->waiting_after = end->waiting;
    f->carried_after_kill = end->carried_out - at_kill->carried_out;
  }
  for (auto& c : clients) c->Finish(1000);
  f->ws_after = WorkingSetKb();
  SceneCommand(bed.control, std::string("resume ") + KindWord(f->kind));
  Sleep(kSettleMs);
  return true;
}

std::string Name(const QueueFigures& f) {
  const std::string kind = KindLabel(f.kind);
  switch (f.scene) {
    case SceneKind::kAskAMinute:
      return kind + " printer silent, a client asks ten times a second for a minute, then its "
                    "device is removed";
    case SceneKind::kKilledClients:
      return kind + " printer silent, three asking clients ended while their requests wait";
    case SceneKind::kAgentStop:
      break;
  }
  return kind + " printer silent, a client asks ten times a second, the agent stopped after 10 s";
}

void PrintScene(const QueueFigures& f) {
  if (f.scene != SceneKind::kKilledClients)
    std::printf("  requests: %zu sent, %zu answered (%s), %d lost\n", f.asked.sent,
                f.asked.answered, f.asked.statuses.c_str(), f.asked.lost);
  else
    std::printf("  the clients when ended: %s\n", f.killed_clients.c_str());
  if (f.device_read)
    std::printf("  device: waiting %zu at the end of the asking (most %zu, sampled %zu); over the "
                "scene refused %llu, at their turn %llu answered as too old and %llu dropped "
                "(client gone), %llu carried out\n",
                f.scene == SceneKind::kKilledClients ? f.waiting_at_kill : f.end.waiting,
                f.end.most_waiting, f.most_sampled,
                static_cast<unsigned long long>(f.delta.refused),
                static_cast<unsigned long long>(f.delta.timed_out_old),
                static_cast<unsigned long long>(f.delta.dropped_gone),
                static_cast<unsigned long long>(f.delta.carried_out));
  else
    std::printf("  device: its figures could not be read\n");
  if (f.scene == SceneKind::kKilledClients)
    std::printf("  after the clients were ended: %llu carried out against the printer, queue "
                "empty after %ld ms, %zu waiting %lu s after\n",
                static_cast<unsigned long long>(f.carried_after_kill), f.emptied_after_ms,
                f.waiting_after, kWatchAfterKillMs / 1000);
  std::printf("  agent window's longest stall: %lu ms", f.stall_asking);
  if (f.scene == SceneKind::kAskAMinute)
    std::printf("; at the removal %lu ms (device gone after %ld ms)", f.stall_end, f.removed_ms);
  if (f.scene == SceneKind::kAgentStop)
    std::printf("; at the stop %lu ms (window gone after %ld ms, its thread ended after %ld ms)",
                f.stall_end, f.window_gone_ms, f.thread_ended_ms);
  std::printf("\n  working set %zu KB before, %zu KB after; probe median / p99 / max %s; load "
              "average %s\n",
              f.ws_before, f.ws_after, f.probe.c_str(), f.load.c_str());
  std::fflush(stdout);
}

void PrintTables(const std::vector<QueueFigures>& figures) {
  std::printf("\n| scene | sent / answered / refused busy / lost | answers by status | queue most "
              "(sampled) / at the end | at their turn: answered too old / dropped, client gone "
              "| carried out | window's longest stall: asked / at the removal or stop | working "
              "set before / after | load |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const QueueFigures& f : figures) {
    if (f.scene == SceneKind::kKilledClients) continue;
    std::printf("| %d %s | %zu / %zu / %zu / %d | %s | %zu (%zu) / %zu | %llu / %llu | %llu | "
                "%lu / %lu ms | %zu / %zu KB | %s |\n",
                f.number, Name(f).c_str(), f.asked.sent, f.asked.answered, f.asked.busy,
                f.asked.lost, f.asked.statuses.c_str(), f.end.most_waiting, f.most_sampled,
                f.end.waiting, static_cast<unsigned long long>(f.delta.timed_out_old),
                static_cast<unsigned long long>(f.delta.dropped_gone),
                static_cast<unsigned long long>(f.delta.carried_out), f.stall_asking,
                f.stall_end, f.ws_before, f.ws_after, f.load.c_str());
  }
  std::printf("\n| scene | waiting at the kill | carried out after the kill | at their turn: "
              "dropped, client gone / answered too old | queue empty after | waiting %lu s "
              "after | window's longest stall | working set before / after | load |\n|---|---|"
              "---|---|---|---|---|---|---|\n",
              kWatchAfterKillMs / 1000);
  for (const QueueFigures& f : figures) {
    if (f.scene != SceneKind::kKilledClients) continue;
    std::printf("| %d %s | %zu | %llu | %llu / %llu | %ld ms | %zu | %lu ms | %zu / %zu KB | %s |\n",
                f.number, Name(f).c_str(), f.waiting_at_kill,
                static_cast<unsigned long long>(f.carried_after_kill),
                static_cast<unsigned long long>(f.delta.dropped_gone),
                static_cast<unsigned long long>(f.delta.timed_out_old), f.emptied_after_ms,
                f.waiting_after, f.stall_asking, f.ws_before, f.ws_after, f.load.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

bool RunQueueScenes(QueueSceneBed& bed, const std::set<int>& numbers) {
  struct Planned {
    int number;
    SceneKind scene;
    Kind kind;
  };
  const Planned plan[] = {
      {7, SceneKind::kAskAMinute, Kind::kNet},      {8, SceneKind::kAskAMinute, Kind::kSnmp},
      {9, SceneKind::kAskAMinute, Kind::kLocal},    {10, SceneKind::kKilledClients, Kind::kNet},
      {11, SceneKind::kKilledClients, Kind::kSnmp}, {12, SceneKind::kKilledClients, Kind::kLocal},
      {kAgentStopScene, SceneKind::kAgentStop, Kind::kNet},
  };
  Asker asker;
  if (!asker.Open()) {
    std::fprintf(stderr, "agent_scale_benchmark scenes: no end-point for the asking client\n");
    return false;
  }
  Watchdog watchdog(bed.window.window);
  std::vector<QueueFigures> figures;
  bool ok = true;
  for (const Planned& planned : plan) {
    if (!numbers.empty() && !numbers.count(planned.number)) continue;
    if (planned.kind == Kind::kLocal && !bed.local_joined) {
      if (JoinLocalPrinter(bed.client, bed.window.window, bed.local, &bed.tick) != 0) {
        ok = false;
        break;
      }
      bed.local_joined = true;
    }
    QueueFigures f;
    f.number = planned.number;
    f.scene = planned.scene;
    f.kind = planned.kind;
    std::printf("scene %d: %s\n", f.number, Name(f).c_str());
    std::fflush(stdout);
    const bool done = planned.scene == SceneKind::kKilledClients
                          ? KillTheAskingClients(bed, watchdog, &f)
                          : AskTheSilentPrinter(bed, watchdog, asker, &f);
    f.load = LoadAverage();
    PrintScene(f);
    figures.push_back(f);
    if (!done) {
      std::fprintf(stderr, "agent_scale_benchmark scenes: scene %d could not be set up\n",
                   f.number);
      ok = false;
      break;
    }
  }
  PrintTables(figures);
  return ok;
}

int RunAskerProcess(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string word = argv[3];
  const Kind kind = word == "snmp" ? Kind::kSnmp : word == "net" ? Kind::kNet : Kind::kLocal;
  const uint32_t handle = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
  Asker asker;
  if (!asker.Open()) return 1;
  asker.Start(SilentPrinterRead(kind, handle), kAskPeriodMs);
  std::printf("asking\n");
  std::fflush(stdout);
  // Until it is ended; it ends by itself after ten minutes at most.
  for (int second = 0; second < 600; ++second) {
    Sleep(1000);
    const Asker::Count c = asker.Counted();
    std::printf("sent %zu answered %zu busy %zu\n", c.sent, c.answered, c.busy);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace zp::bench
