// The job tracking's Win32 seams: the spooler's jobs of a queue through the spooler seam,
// the agent's job calls through QNapi's entry-point table, global atoms, and the user's
// session (preferences, the status monitor's window, starting programs by full path).
//
// Threads: the agent's replies arrive on QNapi's dispatcher thread and go to the job
// tracking of the monitor named by the call's context, only while the reply's handle is
// still the monitor's.
#pragma once

#include <windows.h>

#include "zp2api/portable/job_tracking.h"

struct QNEntryPoints;

namespace zp {

class SpoolerJobReader : public JobSpooler {
 public:
  int ReadJobs(const std::string& printer, std::vector<SpoolerJobValues>* jobs) override;
};

class QnapiJobAgent : public DeviceJobAgent {
 public:
  explicit QnapiJobAgent(const QNEntryPoints& table) : table_(table) {}
  int ListJobs(AgentHandle handle, const std::string& port, PrinterMonitor* monitor) override;
  int ReadJob(AgentHandle handle, const std::string& port, uint32_t job,
             PrinterMonitor* monitor) override;
  int ControlJob(AgentHandle handle, const std::string& port, uint32_t job, uint32_t command,
             bool with_reply) override;

 private:
  const QNEntryPoints& table_;
};

class GlobalJobAtoms : public JobAtoms {
 public:
  uintptr_t Add(const std::string& name) override;
  std::string Take(uintptr_t atom) override;
};

class DesktopUserSession : public UserSession {
 public:
  explicit DesktopUserSession(HMODULE own_module) : own_module_(own_module) {}
  bool PreferenceOn(const char* value) override;
  bool StatusMonitorOpen(const std::string& printer) override;
  int StartProgram(const std::string& command_line, bool minimised) override;
  RecordTime LocalNow() override;
  std::string ProgramPath(const std::string& file) override;

 private:
  HMODULE own_module_;
};

// A UTC time of the platform as local time; the current local time when it cannot be
// converted.
RecordTime LocalFromUtc(const RecordTime& utc);

// The name of the user this process runs for; empty when it cannot be had.
std::string ProcessUserName();

}  // namespace zp
