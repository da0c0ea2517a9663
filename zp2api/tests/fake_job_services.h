// For the engine's tests: the job tracking's seams in memory. The spooler answers set jobs,
// the agent records its calls, the global atoms are a map, the user's session records the
// programs it starts.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "zp2api/portable/job_end_programs.h"
#include "zp2api/portable/job_tracking.h"

namespace zp {

// ReadJobs ignores the printer name and copies jobs out even when result reports a failure.
class FakeJobSpooler : public JobSpooler {
 public:
  int ReadJobs(const std::string&, std::vector<SpoolerJobValues>* out) override {
    *out = jobs;
    return result;
  }
  std::vector<SpoolerJobValues> jobs;
  int result = 0;
};

// Writes nothing to the monitor and always returns 0. Each call becomes one text, such as "get
// PORT 4" or "setA PORT 4 2", so tests can compare the order of calls as strings.
class FakeDeviceJobAgent : public DeviceJobAgent {
 public:
  int ListJobs(AgentHandle, const std::string& port, PrinterMonitor*) override {
    calls.push_back("enum " + port);
    return 0;
  }
  int ReadJob(AgentHandle, const std::string& port, uint32_t job, PrinterMonitor*) override {
    calls.push_back("get " + port + " " + std::to_string(job));
    return 0;
  }
  int ControlJob(AgentHandle, const std::string& port, uint32_t job, uint32_t command,
             bool with_reply) override {
    calls.push_back(std::string(with_reply ? "setA " : "set ") + port + " " + std::to_string(job) +
                    " " + std::to_string(command));
    return 0;
  }
  std::vector<std::string> calls;
};

// Atom ids count up from 0xC001. Take removes the name, so a second Take of the same atom, or of
// one never added, gives an empty name.
class FakeJobAtoms : public JobAtoms {
 public:
  uintptr_t Add(const std::string& name) override {
    names[++last] = name;
    return last;
  }
  std::string Take(uintptr_t atom) override {
    auto it = names.find(atom);
    if (it == names.end()) return {};
    std::string name = it->second;
    names.erase(it);
    return name;
  }
  std::map<uintptr_t, std::string> names;
  uintptr_t last = 0xC000;
};

class FakeSession : public UserSession {
 public:
  // Names missing from preferences read as off; the defaults turn on PrintedMsg and PrintingRun.
  bool PreferenceOn(const char* value) override {
    auto it = preferences.find(value);
    return it != preferences.end() && it->second;
  }
  // Compares names exactly, and by default only "Laser" has an open status monitor.
  bool StatusMonitorOpen(const std::string& printer) override { return open_monitors.count(printer) != 0; }
  // Records the command line, prefixed "min " when minimised, and returns start_result.
  int StartProgram(const std::string& line, bool minimised) override {
    started.push_back((minimised ? "min " : "") + line);
    return start_result;
  }
  // A fixed local time and a fixed program directory keep the expected outputs stable.
  RecordTime LocalNow() override { return RecordTime{2026, 12, 1, 14, 9, 5, 7, 0}; }
  std::string ProgramPath(const std::string& file) override { return "C:\\ZP\\" + file; }
  std::map<std::string, bool> preferences{{"PrintedMsg", true}, {"PrintingRun", true}};
  std::set<std::string> open_monitors{"Laser"};
  std::vector<std::string> started;
  int start_result = 1;
};

}  // namespace zp
