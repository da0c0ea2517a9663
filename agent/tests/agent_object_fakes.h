// Test doubles of the agent object's seams: a spooler, atoms and Drivers key in memory, a
// port list source, and a sink that records the events it is given.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "agent/portable/agent_host.h"
#include "agent/portable/event_sink.h"
#include "agent/portable/port_list.h"

namespace zp::testing {

// Public fields set what the spooler answers. Atoms are counted by name in memory.
class FakeAgentHost : public AgentHost {
 public:
  std::vector<SpoolerPrinter> printers;
  std::map<std::string, std::pair<std::string, uint32_t>> drivers;  // driver -> model, category
  std::map<std::string, uint32_t> settings;
  // When nonzero, ListPrinters returns this value instead of a list.
  int32_t enum_error = 0;
  // TakeAtom refuses these names with -8 before it counts anything.
  std::vector<std::string> failing_atoms;
  // Every ControlPrinter call is recorded here, in order.
  std::vector<std::pair<std::string, uint32_t>> controls;

  int32_t ListPrinters(std::vector<SpoolerPrinter>* out) override {
    if (enum_error) return enum_error;
    *out = printers;
    // On success the result is the number of printers copied.
    return static_cast<int32_t>(out->size());
  }
  int32_t TakeAtom(const char* name) override {
    for (const std::string& f : failing_atoms)
      if (f == name) return -8;
    auto it = atoms_.find(name);
    // The first take of a name gives it the next value counting up from 0xC000. Later takes return
    // that same value and add a reference. For example, taking "A", "B", "A" gives 0xC000, 0xC001
    // and 0xC000, leaving "A" with two references.
    if (it == atoms_.end()) it = atoms_.emplace(name, Atom{next_atom_++, 0}).first;
    ++it->second.references;
    return it->second.value;
  }
  void DropAtom(uint16_t atom) override {
    for (auto it = atoms_.begin(); it != atoms_.end(); ++it) {
      if (it->second.value != atom) continue;
      // The atom is removed when its last reference goes. The iterator is not used after erase
      // because the function returns at once.
      if (--it->second.references == 0) atoms_.erase(it);
      return;
    }
    // Dropping a value that no live atom holds is counted here instead of failing.
    ++bad_deletes;
  }
  bool ReadDriverModel(const char* driver, std::string* model, uint32_t* category) override {
    auto it = drivers.find(driver);
    if (it == drivers.end()) return false;
    *model = it->second.first;
    *category = it->second.second;
    return true;
  }
  // The printer and level are ignored, and the result is always 0.
  int32_t ReadPrinter(const char* printer, uint32_t level) override { return 0; }
  std::map<uint32_t, std::pair<std::string, std::string>> jobs;  // id -> user, machine
  bool ReadJob(const char* printer, uint32_t job, std::string* user,
               std::string* machine) override {
    auto it = jobs.find(job);
    if (it == jobs.end()) return false;
    *user = it->second.first;
    *machine = it->second.second;
    return true;
  }
  int32_t ControlPrinter(const char* printer, uint32_t command) override {
    controls.emplace_back(printer, command);
    return 0;
  }
  uint32_t ReadSetting(const char* name, uint32_t default_value) override {
    auto it = settings.find(name);
    // Names that were never set get the caller's default.
    return it == settings.end() ? default_value : it->second;
  }
  const char* ComputerName() override { return "HOST"; }

  // This is the number of names still referenced, so a test can check that every take was dropped.
  size_t LiveAtoms() const { return atoms_.size(); }
  int bad_deletes = 0;

 private:
  struct Atom {
    uint16_t value;
    int references;
  };
  std::map<std::string, Atom> atoms_;
  uint16_t next_atom_ = 0xC000;
};

// Every answer comes from the public maps and lists.
class FakePortHost : public PortListHost {
 public:
  std::vector<SpoolerPort> ports;
  std::map<std::string, MonitorSettings> monitors;
  std::vector<std::string> lpr_ports;
  std::map<std::string, std::vector<uint8_t>> hosts;

  int32_t ListPorts(std::vector<SpoolerPort>* out) override {
    *out = ports;
    return static_cast<int32_t>(out->size());
  }
  bool ReadMonitorSettings(const std::string& monitor, MonitorSettings* out) override {
    auto it = monitors.find(monitor);
    if (it == monitors.end()) return false;
    *out = it->second;
    return true;
  }
  bool IsLprPort(const std::string& port) override {
    for (const std::string& p : lpr_ports)
      if (p == port) return true;
    return false;
  }
  bool ResolveHost(const std::string& host, uint8_t address[4]) override {
    auto it = hosts.find(host);
    if (it == hosts.end()) return false;
    // Each hosts entry must hold at least four bytes, which are copied in order.
    for (int i = 0; i < 4; ++i) address[i] = it->second[i];
    return true;
  }
};

// Records agent events (result word) it receives.
class RecordingSink : public QNEventSink {
 public:
  std::vector<uint32_t> results;
  std::vector<std::string> texts;
  int Notify(QNSubscriberList*, uint32_t event, const char* text, uint32_t, uint32_t result,
             uint32_t, const PropertyList*) override {
    // The result and text of one event share an index, and a null text is recorded as empty.
    results.push_back(result);
    texts.push_back(text ? text : "");
    return 0;
  }
  // Two sinks are the same only when they are the same object.
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
};

}  // namespace zp::testing
