// JobTracker: the job tracking of every printer monitor. Each monitor keeps, in its
// printer's record, the spooler's jobs of the queue and, for control-protocol printers,
// the jobs the printer itself holds (fetched from the agent). Besides the record, every
// spooler job seen is followed in the monitor's own list (PrinterJobs), so that clients
// hear which jobs were added, changed or deleted, a job that left the spooler is followed
// until the printer reports its end, and the job-end popup and the status monitor are
// started (job_end_programs.h). The agent's job events update both. job_tracking.cpp keeps
// the spooler's jobs, device_job_tracking.cpp the printer-side jobs.
//
// Threads: RefreshSpoolerJobs, AskDeviceJobs, FetchDeviceJob and ControlDeviceJob run on
// the manager's user-interface thread; OnJobEvent and the agent's replies on the agent
// access library's dispatcher thread. A monitor's tracked list is guarded by its own lock;
// the record is changed only under its write lock. Neither lock is held while posting,
// calling the agent or starting a program.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zp2api/portable/engine_clock.h"
#include "zp2api/portable/job_end_programs.h"
#include "zp2api/portable/job_entries.h"
#include "zp2api/portable/monitor_services.h"
#include "zp2api/portable/printer_monitor.h"

namespace zp {

// The spooler's jobs of one queue, in the spooler's order (at most 512): 0 or -(error),
// an error when the queue cannot be opened or read.
class JobSpooler {
 public:
  virtual ~JobSpooler() = default;
  virtual int ReadJobs(const std::string& printer, std::vector<SpoolerJobValues>* jobs) = 0;
};

// The agent's job calls (QN_EnumJobsA, QN_GetJobA, QN_SetJob, QN_SetJobA) with the
// monitor's handle; the replies go to the monitor's job tracking (OnDeviceJobList and
// OnDeviceJobRecord) on the dispatcher thread.
class DeviceJobAgent {
 public:
  virtual ~DeviceJobAgent() = default;
  virtual int ListJobs(AgentHandle handle, const std::string& port, PrinterMonitor* monitor) = 0;
  virtual int ReadJob(AgentHandle handle, const std::string& port, uint32_t job,
                     PrinterMonitor* monitor) = 0;
  // Job command 1 pause, 2 resume, 3 cancel; with_reply chooses QN_SetJobA, whose reply is
  // not used.
  virtual int ControlJob(AgentHandle handle, const std::string& port, uint32_t job, uint32_t command,
                     bool with_reply) = 0;
};

// Global atoms carrying "port{0x%08x}" to the manager window.
class JobAtoms {
 public:
  virtual ~JobAtoms() = default;
  virtual uintptr_t Add(const std::string& name) = 0;  // 0: none added
  // The atom's name (at most 292 bytes); the atom is deleted. Empty when there is none.
  virtual std::string Take(uintptr_t atom) = 0;
};

struct JobTrackingServices {
  JobSpooler* spooler;
  DeviceJobAgent* agent;
  JobAtoms* atoms;
  JobEndPrograms* programs;
  WindowNotifier* windows;
  PortSettings* ports;
  const EngineClock* clock;
  WindowId manager_window;
  // The agent's job times into local time.
  std::function<RecordTime(const RecordTime&)> to_local;
};

// A spooler job the monitor follows: its entry, when its status last changed, and the
// job-end events (printed on the printer, failed) already taken: each starts the job-end
// popup once per job, however often the agent reports it and whatever a spooler refresh
// does to the status.
struct TrackedJob {
  SpoolerJobEntry entry;
  int64_t changed_at = 0;
  uint32_t ends_taken = 0;
};

// A printer-side job whose end the popup has shown: its port and id, and what its record
// says of it (owner, document, the printer's time of the job), which tell it from a later
// job that the printer gave the same id.
struct ShownDeviceJobEnd {
  std::string port;
  uint32_t job_id = 0;
  std::string owner, document;
  RecordTime time{};
};

// The job tracking state of one monitor.
struct PrinterJobs {
  std::mutex lock;
  std::vector<TrackedJob> tracked;
  std::vector<uint32_t> previous;  // the job ids of the last load, in the spooler's order
  // The printer-side jobs: the port whose job list the agent last gave (empty: none yet), the
  // ids that list named, and the jobs first heard of by an event since, until their record
  // arrives. Such a job is new: if it printed before its record came, its end is still news.
  std::string listed_port;
  std::vector<uint32_t> listed;
  std::vector<uint32_t> announced;
  // The printer-side jobs whose end was shown, oldest first (at most kMaxDeviceJobs). They
  // outlive the agent's records: a restarted agent reports a printed job the printer keeps
  // as one the engine does not hold, and its end is not news again.
  std::vector<ShownDeviceJobEnd> ends_shown;
};

inline constexpr int64_t kLeftJobStaleSeconds = 600;
inline constexpr int64_t kDeviceQueueJobStaleSeconds = 3000;
inline constexpr uint32_t kMaxAgentJobIds = 500;

// Whether a tracked job is stale at now (category: the printer's).
bool TrackedJobStale(const TrackedJob& job, uint32_t category, int64_t now);

// The position a spooling job takes: after every job of the queue.
uint32_t SpoolingJobPosition(uint32_t own, const std::vector<SpoolerJobValues>& jobs);

// "port{0x%08x}" parsed back: false when there is no "{" or no job id after it.
bool ParseDeviceJobName(const std::string& name, std::string* port, uint32_t* job);

class JobTracker : public MonitorJobTracking {
 public:
  explicit JobTracker(const JobTrackingServices& services) : services_(services) {}

  // First registered window: asks the agent for the printer-side job list.
  void AskDeviceJobs(PrinterMonitor& monitor) override;
  // A job event of the agent (notification bit 1).
  void OnJobEvent(PrinterMonitor& monitor, uint32_t job_id, const char* port,
                  uint32_t state) override;
  // Reads the spooler's jobs anew, compares and notifies.
  void RefreshSpoolerJobs(PrinterMonitor& monitor) override;
  // ZXM_FETCH_DEVJOB with its atom, which is deleted on every path; the job is fetched only
  // for a monitor (null: the printer is not the engine's).
  void FetchDeviceJob(PrinterMonitor* monitor, uintptr_t atom) override;
  // ZXM_DEVJOB_CONTROL (0x1421 to 0x1426): the job's owner must be this computer or this
  // user (-5 otherwise); the agent's result, 0 when nothing was sent.
  int ControlDeviceJob(PrinterMonitor& monitor, uint32_t message, uint32_t job_id) override;
  // The agent's replies.
  void OnDeviceJobList(PrinterMonitor& monitor, int result, const char* port, uint32_t count,
                       uint32_t level, const uint8_t* records) override;
  void OnDeviceJobRecord(PrinterMonitor& monitor, int result, const char* port, uint32_t level,
                         const uint8_t* record) override;

 private:
  int64_t Now() const { return services_.clock->NowSeconds(); }
  bool Load(PrinterMonitor& monitor, std::vector<TrackedJob>* tracked,
            std::vector<uint32_t>* previous);
  void OnSpoolerJobEvent(PrinterMonitor& monitor, uint32_t job_id, const char* port,
                         uint32_t state);
  void OnDeviceJobEvent(PrinterMonitor& monitor, uint32_t job_id, const std::string& port,
                        uint32_t state);
  void PostFetch(PrinterMonitor& monitor, const std::string& port, uint32_t job);
  // The printer-side jobs heard of after the list (PrinterJobs::announced).
  void NoteDeviceJobList(PrinterMonitor& monitor, const std::string& port,
                         std::vector<uint32_t> ids);
  void NoteUnheldJob(PrinterMonitor& monitor, const std::string& port, uint32_t job_id,
                     uint32_t state);
  bool TakeAnnounced(PrinterMonitor& monitor, const std::string& port, uint32_t job_id);
  // Remembers that the job's end was shown (PrinterJobs::ends_shown): false when it was
  // remembered already.
  bool NoteEndShown(PrinterMonitor& monitor, const ShownDeviceJobEnd& job);
  bool MayAskAgent(PrinterMonitor& monitor, AgentHandle* handle);
  std::string SelectedPortSetting(PrinterMonitor& monitor);
  void Compact(PrinterMonitor& monitor, const std::function<void(ZX_PrinterRecord&)>& marks);

  const JobTrackingServices services_;
};

}  // namespace zp
