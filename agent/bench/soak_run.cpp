/*
 * Runs the soak: RunSoak builds a Driver, whose Run sets up the spooler printers, starts the agent
 * service with two Watcher clients, then starts a Probe thread and a SpoolerJobs thread. It then
 * loops every 100 ms until MINUTES pass: it drains the script's pushes, reaps or kills clients,
 * starts waves and takes samples. ScriptLink carries the UDP exchange with the script: Ask sends a
 * question and waits for its answer, and NextPush polls the driver's own bound socket. Watchers
 * are destroyed, which stops their threads, before each service stop, and the probe is paused
 * across the mid-run restart. Every part records through the one SoakLog the Driver owns, from its
 * own thread.
 */
#include "agent/bench/soak_run.h"

#include <winsock.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "agent/bench/soak_agent_sampler.h"
#include "agent/bench/soak_log.h"
#include "agent/bench/soak_printers.h"
#include "agent/portable/pending_reply.h"
#include "agent/win32/agent_client.h"
#include "agent/win32/agent_counts_record.h"
#include "contracts/portable/request_codes.h"
#include "tests/support/win32/agent_service_control.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"

namespace zp::bench {

namespace {

// The sampling period of runs of 20 minutes or more; a 60-minute run samples at 30 s, 60 s, … 3600
// s, plus the first sample at the start and the last one at the end.
constexpr DWORD kSampleMs = 30000;
// A run shorter than this samples every 10 s, so that its short runs of the service (the
// service restarts at the middle) still give the report enough samples taken between waves.
constexpr DWORD kShortRunMinutes = 20;
// A 10-minute run samples every 10 s, so its 600000 ms give about 60 samples, about 30 on each
// side of the restart.
constexpr DWORD kShortRunSampleMs = 10000;
// With the 5 s offset, waves start at 5 s, 35 s, 65 s and so on, while samples fall on multiples
// of 10 s or 30 s, so a wave never starts in the same pass as a sample.
constexpr DWORD kWaveMs = 30000;
constexpr DWORD kWaveOffsetMs = 5000;  // the waves start 5 s after a sample
// The sleep comes before each request, so the real period is 20 ms plus the time the answer took.
constexpr DWORD kProbeMs = 20;
constexpr DWORD kSlowProbeMs = 100;  // a probe answer slower than this is recorded on its own
// Waited in 100 slices of 100 ms, so that Stop is noticed within about 100 ms rather than 10 s.
constexpr DWORD kSpoolerJobMs = 10000;
constexpr DWORD kSubscribeWaitMs = 90000;  // for the agent's end-point after a start
constexpr DWORD kClientsLeaveMs = 90000;   // at the end, for the clients still running
constexpr DWORD kStopWaitMs = 60000;
// Subscriptions last 10 minutes and are renewed every 2 minutes, so a renewal that fails can be
// retried four more times before one expires.
constexpr DWORD kSubscriptionMs = 600000;  // as ConnectAndSubscribe subscribes
constexpr DWORD kRenewMs = 120000;

// The script's control socket, and this driver's socket for what the script tells it.
class ScriptLink {
 public:
  // Takes the first address of ZP_SOAK_CONTROL. It binds a loopback UDP socket to port 0 (local is
  // zero-initialised), so the system picks the port, and reads that port back with getsockname.
  // Run reports it in "ready PORT" so the script knows where to push.
  bool Open() {
    const std::vector<sockaddr_in> control = AddressesFromEnvironment("ZP_SOAK_CONTROL");
    if (control.empty()) return false;
    control_ = control[0];
    own_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.1");
    int length = sizeof local;
    if (own_ == INVALID_SOCKET || bind(own_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(own_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      return false;
    port_ = ntohs(local.sin_port);
    return true;
  }
  int Port() const { return port_; }

  // The script's answer ("ok ..."), or empty when none came within 10 s.
  std::string Ask(const std::string& question) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return "";
    std::string answer;
    if (sendto(s, question.data(), static_cast<int>(question.size()), 0,
               reinterpret_cast<const sockaddr*>(&control_), sizeof control_) ==
        static_cast<int>(question.size())) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      timeval wait{10, 0};
      char text[256] = {};
      int got = 0;
      if (select(0, &readable, nullptr, nullptr, &wait) == 1 &&
          (got = recv(s, text, sizeof text - 1, 0)) > 0)
        answer.assign(text, static_cast<size_t>(got));
    }
    closesocket(s);
    return answer;
  }

  // What the script told this driver ("off NAME", "on NAME"), or empty when nothing waits.
  std::string NextPush() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(own_, &readable);
    timeval none{0, 0};
    char text[256] = {};
    if (select(0, &readable, nullptr, nullptr, &none) != 1) return "";
    const int got = recv(own_, text, sizeof text - 1, 0);
    return got > 0 ? std::string(text, static_cast<size_t>(got)) : "";
  }

 private:
  sockaddr_in control_{};
  SOCKET own_ = INVALID_SOCKET;
  int port_ = 0;
};

// A client that stays subscribed to every printer and records every notice.
class Watcher {
 public:
  // Each watcher holds its own copy of the printers, so the handles that subscribing fills in,
  // logged in Start and used by Renew, belong to this watcher's client.
  Watcher(SoakLog& log, std::string id, std::vector<SoakPrinter> printers)
      : log_(log), id_(std::move(id)), printers_(std::move(printers)) {}
  ~Watcher() { Stop(); }

  // Subscribes the printers in order, retrying each one every 500 ms for up to 90 s. The agent's
  // start tick lands in tick_ for the later renewals. The first printer that still fails ends
  // Start with false, before the thread exists.
  bool Start() {
    if (client_.Open() <= 0) return false;
    // A named reference, so the lambda below, which captures by reference, writes straight into
    // tick_.
    uint32_t& tick = tick_;
    for (SoakPrinter& p : printers_) {
      int32_t status = -1;
      // Just after a start the agent's end-point may not answer yet.
      test::WaitUntil(
          [&] {
            DWORD subscribing = 0;
            status = ConnectAndSubscribe(client_, p.printer, &tick, &subscribing);
            return status == 0;
          },
          kSubscribeWaitMs, 500);
      log_.Write(SoakLine("sub").Text("who", id_).Text("printer", p.name)
                     .Number("handle", p.printer.handle).Number("status", status));
      if (status != 0) return false;
    }
    // Cleared, because a watcher that was stopped may be started again.
    stop_ = false;
    thread_ = CreateThread(nullptr, 0, &Watcher::Run, this, 0, nullptr);
    log_.Write(SoakLine("watch").Text("who", id_).Text("state", "on"));
    return thread_ != nullptr;
  }

  // The thread sees stop_ after its 200 ms notification wait, or after a renewal round; the join
  // waits at most 10 s.
  void Stop() {
    if (!thread_) return;
    log_.Write(SoakLine("watch").Text("who", id_).Text("state", "off"));
    stop_ = true;
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

 private:
  // The subscriptions renewed, as clients renew theirs before they expire (10 minutes).
  void Renew() {
    PropertyValue values[] = {AgentNumberValue(1 | 2), AgentNumberValue(kSubscriptionMs)};
    PropertyList list{0, 0, 2, values};
    for (const SoakPrinter& p : printers_) {
      const AgentReply reply =
          client_.Request(QNRQ_NOTIFY_ON, tick_, p.printer.handle, nullptr, 0, 1, &list, 30000);
      if (reply.status != 0)
        log_.Write(SoakLine("renew").Text("who", id_).Text("printer", p.name).Number("status", reply.status));
    }
  }

  // The unsigned tick subtraction keeps the 2-minute renewal test right across a GetTickCount
  // wrap. A notice that StatusNoticeOf maps to a handle is recorded as a status notice; otherwise
  // a QNNT_JOBS notice is recorded with id2 as the handle, param as the job and result as its
  // state. Any other notice is dropped.
  static DWORD WINAPI Run(void* self) {
    auto* w = static_cast<Watcher*>(self);
    DWORD renewed = GetTickCount();
    while (!w->stop_) {
      if (GetTickCount() - renewed >= kRenewMs) {
        w->Renew();
        renewed = GetTickCount();
      }
      AgentNotification n;
      if (!w->client_.WaitNotification(&n, 200)) continue;
      const StatusNotice status = StatusNoticeOf(n);
      if (status.handle) {
        w->log_.Write(SoakLine("notice").Text("who", w->id_).Number("handle", status.handle)
                          .Number("code", status.code));
      } else if (n.header.code == QNNT_JOBS) {
        w->log_.Write(SoakLine("job").Text("who", w->id_).Number("handle", n.header.id2)
                          .Number("job", n.header.param).Number("state", n.header.result));
      }
    }
    return 0;
  }

  SoakLog& log_;
  const std::string id_;
  std::vector<SoakPrinter> printers_;
  AgentClient client_;
  uint32_t tick_ = 0;  // the agent's start tick, id1 of the requests
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
};

// A request the agent window answers at once (a subscription without its values, refused),
// every 20 ms: how long the answers take bounds how long the window was held.
class Probe {
 public:
  // The fields start at -1 and are filled by Take from Percentile over the answer times.
  struct Figures {
    size_t answered = 0;
    int lost = 0;
    double median = -1, p99 = -1, max = -1;
  };

  explicit Probe(SoakLog& log) : log_(log) {}
  bool Start() {
    if (client_.Open() <= 0) return false;
    thread_ = CreateThread(nullptr, 0, &Probe::Run, this, 0, nullptr);
    return thread_ != nullptr;
  }
  void Stop() {
    if (!thread_) return;
    stop_ = true;
    WaitForSingleObject(thread_, 30000);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  // Run checks paused_ both before and after each request, so an answer that straddles a pause,
  // such as one cut off by the service stopping, is neither timed nor counted as lost.
  void Pause(bool paused) { paused_ = paused; }

  // The figures since the last call.
  Figures Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    Figures f;
    f.answered = times_.size();
    f.lost = lost_;
    f.median = Percentile(times_, 0.5);
    f.p99 = Percentile(times_, 0.99);
    f.max = Percentile(times_, 1.0);
    times_.clear();
    lost_ = 0;
    return f;
  }

 private:
  // The probe is a QNRQ_NOTIFY_ON with no handle and no lists. Its time is measured with
  // GetTickCount, which is coarse: a few milliseconds read as 0 or as one tick. An empty reply,
  // meaning nothing within 10 s or a failed exchange, counts as lost rather than timed.
  static DWORD WINAPI Run(void* self) {
    auto* p = static_cast<Probe*>(self);
    while (!p->stop_) {
      Sleep(kProbeMs);
      if (p->paused_) continue;
      const DWORD before = GetTickCount();
      const AgentReply reply =
          p->client_.Request(QNRQ_NOTIFY_ON, 0, 0, nullptr, 0, 0, nullptr, 10000);
      const DWORD spent = GetTickCount() - before;
      if (p->paused_) continue;  // the agent stopped meanwhile
      // Each slow answer on its own, to be set beside what happened then.
      if (spent > kSlowProbeMs || reply.bytes.empty())
        p->log_.Write(SoakLine("slow-probe").Number("ms", spent).Number("answered", !reply.bytes.empty()));
      // Taken only after the log write, so Take never waits on the record file.
      std::lock_guard<std::mutex> hold(p->mutex_);
      if (reply.bytes.empty())
        ++p->lost_;
      else
        p->times_.push_back(spent);
    }
    return 0;
  }

  SoakLog& log_;
  AgentClient client_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false}, paused_{false};
  std::mutex mutex_;
  std::vector<DWORD> times_;
  int lost_ = 0;
};

// Jobs of the spooler printers: one added every 10 s, each moved on one step per round until
// it is gone (spooling, queued, printing, printed, gone).
class SpoolerJobs {
 public:
  SpoolerJobs(SoakLog& log, std::vector<std::string> printers)
      : log_(log), printers_(std::move(printers)) {}
  // With no spooler printers no thread is made, and Stop then returns at once.
  bool Start() {
    if (printers_.empty()) return true;
    thread_ = CreateThread(nullptr, 0, &SpoolerJobs::Run, this, 0, nullptr);
    return thread_ != nullptr;
  }
  void Stop() {
    if (!thread_) return;
    stop_ = true;
    WaitForSingleObject(thread_, 60000);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

 private:
  // A job is advanced once per round and dropped after its 4th advance. A job added in round n is
  // advanced in rounds n+1 to n+4, so it lives about 40 s.
  struct Job {
    std::string printer;
    std::string id;
    int steps = 0;
  };
  static DWORD WINAPI Run(void* self) {
    static_cast<SpoolerJobs*>(self)->Loop();
    return 0;
  }
  // Each round, after its 10 s wait, first advances every kept job, then drops those with 4 steps,
  // then adds one job. The new job goes to the printers in turn: with printers A and B the jobs go
  // A, B, A, B. The result of advance-job is not checked.
  void Loop() {
    size_t next = 0;
    int serial = 0;
    while (!stop_) {
      for (size_t i = 0; i < 100 && !stop_; ++i) Sleep(kSpoolerJobMs / 100);
      if (stop_) break;
      for (Job& j : jobs_) {
        test::RunProgram("spooler_tool.exe", "advance-job \"" + j.printer + "\" " + j.id);
        ++j.steps;
      }
      jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.steps >= 4; }),
                  jobs_.end());
      Job job;
      job.printer = printers_[next++ % printers_.size()];
      std::string out;
      const int r = test::RunProgram("spooler_tool.exe",
                                     "add-job \"" + job.printer + "\" soak-" + std::to_string(++serial) + ".txt",
                                     &out);
      // The id is the number at the start of the tool's output; output that is not a number gives
      // "0". Only a job whose add returned 0 is kept to be advanced.
      job.id = std::to_string(std::atoi(out.c_str()));
      log_.Write(SoakLine("spool-job").Text("printer", job.printer).Text("id", job.id).Number("result", r));
      if (r == 0) jobs_.push_back(job);
    }
  }

  SoakLog& log_;
  const std::vector<std::string> printers_;
  std::vector<Job> jobs_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
};

// One spawned client: its id "cN", its mode (close, kill or offread) and its printers as
// comma-separated names. The unique_ptr makes the struct move-only, so clients_ never copies a
// process.
struct ClientProcess {
  std::string id, mode, printers;
  std::unique_ptr<test::ChildProcess> process;
  HANDLE stop = nullptr;     // offread: set when its printer is on again
  DWORD kill_at = 0;         // kill: the tick at which it is killed
};

class Driver {
 public:
  Driver(DWORD minutes, std::string folder, unsigned seed)
      : minutes_(minutes), folder_(std::move(folder)), random_(seed) {}

  // Returns 2 when printers, the record file or the script link are missing, 1 when a setup, start
  // or restart step fails, and 0 only when the final stop finished.
  int Run() {
    printers_ = SoakPrintersFromEnvironment();
    CreateDirectoryA(folder_.c_str(), nullptr);
    CreateDirectoryA((folder_ + "\\clients").c_str(), nullptr);
    if (printers_.empty() || !log_.Open(folder_ + "\\driver.jsonl") || !link_.Open()) {
      std::fprintf(stderr, "agent_soak: no printers, no record file or no script link\n");
      return 2;
    }
    // Done before the service starts, so the agent reads its settings and the spooler printers at
    // its start.
    const std::string setup = AddSoakSpoolerPrinters(printers_);
    if (!setup.empty()) {
      std::fprintf(stderr, "agent_soak: setting up %s failed\n", setup.c_str());
      return 1;
    }
    service_ = std::make_unique<test::AgentService>();
    if (!StartAgent()) return 1;
    // Only the printers that have a spooler printer get jobs.
    std::vector<std::string> spooler;
    for (const SoakPrinter& p : printers_)
      if (!p.printer.spooler_name.empty()) spooler.push_back(p.printer.spooler_name);
    SpoolerJobs jobs(log_, spooler);
    if (!probe_.Start() || !jobs.Start()) return 1;
    // Sent only once the agent runs, the watchers are subscribed and the probe and the jobs are
    // going, because the script starts switching printers as soon as it answers.
    const std::string ready = link_.Ask("ready " + std::to_string(link_.Port()));
    if (ready.compare(0, 2, "ok") != 0) {
      std::fprintf(stderr, "agent_soak: the script did not answer \"ready\"\n");
      return 1;
    }
    log_.Write(SoakLine("run").Text("state", "start").Number("minutes", minutes_)
                   .Number("sample_ms", minutes_ < kShortRunMinutes ? kShortRunSampleMs : kSampleMs));
    std::printf("agent_soak: the agent runs (process %lu), the watchers listen; %lu minutes\n",
                service_->ProcessId(), minutes_);
    std::fflush(stdout);
    // A baseline sample, taken before any client runs.
    Sample();

    const DWORD start = GetTickCount();
    // The run's length in ms. For example, 30 minutes gives 1800000, and the restart comes at
    // 900000.
    const DWORD end = minutes_ * 60000;
    const DWORD sample_ms = minutes_ < kShortRunMinutes ? kShortRunSampleMs : kSampleMs;
    DWORD next_sample = sample_ms, next_wave = kWaveOffsetMs;
    // Runs under 2 minutes never restart the service.
    bool restarted = minutes_ < 2;
    // The loop wakes every 100 ms, so waves and samples start up to one pass late. Adding the
    // period to next_wave and next_sample keeps that lateness from adding up.
    while (GetTickCount() - start < end) {
      const DWORD now = GetTickCount() - start;
      for (std::string push = link_.NextPush(); !push.empty(); push = link_.NextPush())
        OnPush(push);
      Reap();
      if (now >= next_wave) {
        StartWave();
        next_wave += kWaveMs;
      }
      if (now >= next_sample) {
        Sample();
        next_sample += sample_ms;
      }
      if (!restarted && now >= end / 2) {
        restarted = true;
        if (!RestartAgent()) return 1;
      }
      Sleep(100);
    }

    // The end: no more clients; those still running leave (or are ended), the script stops
    // changing the printers, a last sample, then the service's stop is timed.
    log_.Write(SoakLine("run").Text("state", "ending"));
    // Only offread clients have a stop event; the close and kill clients end on their own or
    // through Reap.
    for (ClientProcess& c : clients_)
      if (c.stop) SetEvent(c.stop);
    test::WaitUntil(
        [&] {
          Reap();
          return clients_.empty();
        },
        kClientsLeaveMs, 100);
    // Kill leaves the entries in the list; this Reap records and removes those whose process has
    // already ended.
    for (ClientProcess& c : clients_) Kill(c, "left over at the end");
    Reap();
    // Tells the script to stop changing the printers; its answer is not checked.
    link_.Ask("end");
    jobs.Stop();
    // The last changes reach the watchers (a change only a poll finds takes up to ~10 s).
    Sleep(20000);
    Sample();
    // The probe and the watchers are gone before the service stop, so the timed stop has no driver
    // client attached.
    probe_.Stop();
    watchers_.clear();
    const bool stopped = StopAgent("end");
    log_.Write(SoakLine("run").Text("state", "end"));
    service_.reset();  // removes the service
    return stopped ? 0 : 1;
  }

 private:
  // The sampler follows the new process id on every start, including the one after the restart. A
  // watcher that fails to subscribe is destroyed at once, and the run fails.
  bool StartAgent() {
    if (!service_->Start()) {
      std::fprintf(stderr, "agent_soak: the agent service did not start\n");
      return false;
    }
    sampler_.Follow(service_->ProcessId());
    log_.Write(SoakLine("service").Text("state", "running").Number("process", service_->ProcessId()));
    for (const char* id : {"w1", "w2"}) {
      auto w = std::make_unique<Watcher>(log_, id, printers_);
      if (!w->Start()) {
        std::fprintf(stderr, "agent_soak: watcher %s did not subscribe every printer\n", id);
        return false;
      }
      watchers_.push_back(std::move(w));
    }
    return true;
  }

  // Stops the service and times the stop against the stop time it reports.
  bool StopAgent(const char* why) {
    const DWORD before = GetTickCount();
    if (!service_->SendStop()) {
      log_.Write(SoakLine("service").Text("state", "stop refused").Text("why", why));
      return false;
    }
    // Read just after the stop is sent, and recorded beside the measured ms.
    const DWORD hint = service_->Status().dwWaitHint;
    const bool stopped = test::WaitUntil(
        [&] { return service_->Status().dwCurrentState == SERVICE_STOPPED; }, kStopWaitMs);
    log_.Write(SoakLine("service").Text("state", stopped ? "stopped" : "still running")
                   .Text("why", why).Number("ms", GetTickCount() - before).Number("hint", hint));
    return stopped;
  }

  // The probe is paused first, so its failed requests while the service is down are not counted as
  // lost. Take then discards what it gathered since the last sample, so the next sample covers
  // only the restarted agent.
  bool RestartAgent() {
    log_.Write(SoakLine("restart").Text("state", "begin"));
    probe_.Pause(true);
    watchers_.clear();
    if (!StopAgent("restart")) return false;
    if (!StartAgent()) return false;
    probe_.Take();
    probe_.Pause(false);
    log_.Write(SoakLine("restart").Text("state", "end"));
    return true;
  }

  // The Wine figures stay -1 unless the script answers "ok " with three numbers. The handle types
  // and names become "name=n" pairs joined by spaces. The device queues are written in hex, for
  // example "1a=3 2b=0", and are capped at kAgentCountsDevices.
  void Sample() {
    const AgentProcessSample s = sampler_.Take();
    const Probe::Figures probe = probe_.Take();
    AgentCountsRecord counts{};
    const bool have_counts = ReadAgentCounts(&counts);
    double rss = -1, threads = -1, fds = -1;
    const std::string outside = link_.Ask("sample");
    if (outside.compare(0, 3, "ok ") == 0)
      std::sscanf(outside.c_str() + 3, "%lf %lf %lf", &rss, &threads, &fds);
    SoakLine line("sample");
    line.Number("ok", s.ok ? 1 : 0)
        .Number("ws_kb", s.working_set_kb)
        .Number("private_kb", s.private_kb)
        .Number("handles", s.handles)
        .Number("unnamed_auto_events", s.unnamed_auto_events)
        .Number("threads", s.threads)
        .Number("rss_kb", rss)
        .Number("linux_threads", threads)
        .Number("fds", fds)
        .Number("clients_running", static_cast<double>(clients_.size()))
        .Number("probe_answered", static_cast<double>(probe.answered))
        .Number("probe_lost", probe.lost)
        .Number("probe_median", probe.median)
        .Number("probe_p99", probe.p99)
        .Number("probe_max", probe.max);
    std::string types;
    for (const auto& [name, n] : s.handle_types)
      types += (types.empty() ? "" : " ") + name + "=" + std::to_string(n);
    line.Text("handle_types", types);
    std::string names;
    for (const auto& [name, n] : s.handle_names)
      names += (names.empty() ? "" : " ") + name + "=" + std::to_string(n);
    line.Text("handle_names", names).Text("handles_new", s.handles_new).Text("handles_gone", s.handles_gone);
    if (have_counts) {
      line.Number("agent_clients", counts.clients)
          .Number("agent_subscriptions", counts.subscriptions)
          .Number("agent_port_references", counts.port_references)
          .Number("agent_requests_waiting", counts.requests_waiting)
          .Number("window_longest_ms", counts.window_longest_ms);
      std::string queues;
      // The count the agent publishes may exceed the array, so it is clamped before indexing
      // devices.
      const uint32_t n = std::min<uint32_t>(counts.device_count, kAgentCountsDevices);
      for (uint32_t i = 0; i < n; ++i) {
        char item[48];
        std::snprintf(item, sizeof item, "%s%x=%u", i ? " " : "", counts.devices[i].handle,
                      counts.devices[i].waiting);
        queues += item;
      }
      line.Text("device_queues", queues);
    }
    log_.Write(line);
  }

  // A push with no space is ignored. "off NAME" spawns an offread client for that printer. "on
  // NAME" sets the stop event of every offread client whose printer list is exactly NAME.
  void OnPush(const std::string& push) {
    const size_t space = push.find(' ');
    if (space == std::string::npos) return;
    const std::string what = push.substr(0, space), printer = push.substr(space + 1);
    log_.Write(SoakLine("printer").Text("printer", printer).Text("state", what));
    if (what == "off") {
      StartClient("offread", printer);
    } else if (what == "on") {
      for (ClientProcess& c : clients_)
        if (c.mode == "offread" && c.printers == printer && c.stop) SetEvent(c.stop);
    }
  }

  // Two or three printers, each at most once.
  std::string SomePrinters() {
    std::vector<size_t> order(printers_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random_);
    const size_t n = std::min<size_t>(order.size(), 2 + random_() % 2);
    std::string names;
    for (size_t i = 0; i < n; ++i) names += (i ? "," : "") + printers_[order[i]].name;
    return names;
  }

  void StartWave() {
    StartClient("close", SomePrinters());
    StartClient("close", SomePrinters());
    StartClient("kill", SomePrinters());
  }

  // The command line is: client ID MODE "FOLDER\clients\ID.jsonl" "EVENT" PRINTERS. The event name
  // is passed in every mode, but the event is created only for offread, as manual-reset and
  // unsignalled. A client that fails to spawn is recorded, its event is closed, and it is not
  // kept.
  void StartClient(const std::string& mode, const std::string& printers) {
    ClientProcess c;
    c.id = "c" + std::to_string(++serial_);
    c.mode = mode;
    c.printers = printers;
    std::string event_name = "Zerapath Soak " + c.id;
    if (mode == "offread") c.stop = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    const std::string arguments = "client " + c.id + " " + mode + " \"" + folder_ + "\\clients\\" +
                                  c.id + ".jsonl\" \"" + event_name + "\" " + printers;
    c.process = std::make_unique<test::ChildProcess>();
    if (!test::StartProgram(c.process.get(), "agent_soak.exe", arguments)) {
      log_.Write(SoakLine("spawn").Text("who", c.id).Text("mode", mode).Number("error", GetLastError()));
      if (c.stop) CloseHandle(c.stop);
      return;
    }
    // The kill lands 3 to 12 s after the spawn: 3000 plus 0 to 8999 ms.
    if (mode == "kill") c.kill_at = GetTickCount() + 3000 + static_cast<DWORD>(random_() % 9000);
    log_.Write(SoakLine("spawn").Text("who", c.id).Text("mode", mode).Text("printers", printers)
                   .Number("process", c.process->ProcessId()));
    clients_.push_back(std::move(c));
  }

  void Kill(ClientProcess& c, const char* why) {
    if (!c.process || !c.process->Started()) return;
    // Exit code 9. The entry stays in clients_ until Reap sees its process end.
    TerminateProcess(c.process->Process(), 9);
    log_.Write(SoakLine("killed").Text("who", c.id).Text("why", why));
  }

  // Clients that ended are recorded and forgotten; those due are killed.
  void Reap() {
    for (auto it = clients_.begin(); it != clients_.end();) {
      // The signed difference keeps "due" right across a tick wrap. Zeroing kill_at means a client
      // is killed only once.
      if (it->kill_at && static_cast<LONG>(GetTickCount() - it->kill_at) >= 0) {
        Kill(*it, "in the middle of its requests");
        it->kill_at = 0;
      }
      if (WaitForSingleObject(it->process->Process(), 0) == WAIT_OBJECT_0) {
        const DWORD code = static_cast<DWORD>(it->process->Finish(0));
        log_.Write(SoakLine("exit").Text("who", it->id).Number("code", code));
        if (it->stop) CloseHandle(it->stop);
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const DWORD minutes_;
  const std::string folder_;
  // Seeded from SEED (51 by default), so the same seed gives the same printer choices and kill
  // times.
  std::mt19937 random_;
  SoakLog log_;
  ScriptLink link_;
  std::vector<SoakPrinter> printers_;
  std::unique_ptr<test::AgentService> service_;
  AgentProcessSampler sampler_;
  std::vector<std::unique_ptr<Watcher>> watchers_;
  // Declared after log_, the log it keeps a reference to.
  Probe probe_{log_};
  std::vector<ClientProcess> clients_;
  int serial_ = 0;
};

}  // namespace

// The minutes and the seed are read with atoi, so text that is not a number gives 0. Zero minutes
// skips the loop and the restart, and goes straight to the end steps.
int RunSoak(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: agent_soak run MINUTES FOLDER [SEED]\n");
    return 2;
  }
  WSADATA wsa;
  // Version 1.1, which is enough for the winsock.h calls used here.
  WSAStartup(MAKEWORD(1, 1), &wsa);
  Driver driver(static_cast<DWORD>(std::atoi(argv[2])), argv[3],
                argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 51);
  return driver.Run();
}

}  // namespace zp::bench
