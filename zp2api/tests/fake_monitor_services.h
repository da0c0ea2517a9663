// For the engine's tests: the monitor's seams in memory. The agent records its calls and
// answers with set results; the record is a MonitorRecord that can refuse its lock; the
// clock is set by hand.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zp2api/portable/engine_clock.h"
#include "zp2api/tests/fake_window_notifier.h"
#include "zp2api/portable/monitor_services.h"
#include "zp2api/portable/polling_interval.h"
#include "zp2api/portable/printer_monitor.h"
#include "zp2api/portable/printer_plugin_queries.h"

namespace zp {

// Time moves only when a test sets now, starting at 1000 seconds.
class FakeClock : public EngineClock {
 public:
  int64_t NowSeconds() const override { return now; }
  int64_t now = 1000;
};

// Each method appends one text to calls under lock, and TakeCalls swaps the list out under the
// same lock, so a test reads only the calls made since it last looked.
class FakeAgent : public AgentAccess {
 public:
  // A negative open_result is returned without a handle; otherwise handles are numbered 1, 2, 3 in
  // the order of opening.
  int OpenPrinter(const SpoolerPrinter&, AgentHandle* handle) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("open");
    if (open_result < 0) return open_result;
    *handle = ++last_handle;
    return 0;
  }
  // A null monitor is recorded as an unsubscribe and always succeeds. A subscription records
  // handle, events and timeout and returns subscribe_result.
  int SetNotification(AgentHandle handle, uint32_t events, uint32_t timeout_ms,
                      PrinterMonitor* monitor) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(monitor ? "subscribe " + std::to_string(handle) + " " + std::to_string(events) +
                                  " " + std::to_string(timeout_ms)
                            : "unsubscribe " + std::to_string(handle));
    return monitor ? subscribe_result : 0;
  }
  int GetPrinterInfo(AgentHandle, std::string* ports) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("info");
    *ports = device_ports;
    return 0;
  }
  int ClosePrinter(AgentHandle handle) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("close " + std::to_string(handle));
    return 0;
  }
  // Records only the port and how many ids were asked for.
  int GetPrinterData(AgentHandle, const std::string& port, const std::vector<uint32_t>& ids,
                     PrinterMonitor*) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("data " + port + " " + std::to_string(ids.size()));
    return 0;
  }
  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

  std::mutex lock;
  std::vector<std::string> calls;
  AgentHandle last_handle = 0;
  int open_result = 0;
  int subscribe_result = 0;
  std::string device_ports;
};

// With refuse set, Update returns false without running change, as when the record's lock cannot
// be taken. Fields returns a copy taken under the lock.
class FakeRecord : public MonitorRecordStore {
 public:
  bool Update(const std::function<void(MonitorRecord&)>& change) override {
    std::lock_guard<std::mutex> hold(lock);
    if (refuse) return false;
    change(fields);
    return true;
  }
  MonitorRecord Fields() {
    std::lock_guard<std::mutex> hold(lock);
    return fields;
  }
  std::mutex lock;
  MonitorRecord fields;
  bool refuse = false;
};

class FakePorts : public PortSettings {
 public:
  // Both answers ignore the printer, and setting stays std::nullopt unless a test sets it.
  std::optional<std::string> SelectPortSetting(const std::string&) override { return setting; }
  std::string CurrentPortName(const std::string&) override { return current; }
  std::optional<std::string> setting;
  std::string current;
};

class FakeSpooler : public SpoolerAccess {
 public:
  int EnumeratePrinters(std::vector<EnumeratedPrinter>* out) override {
    // A negative enumerate_result is returned before out is touched.
    if (enumerate_result < 0) return enumerate_result;
    *out = printers;
    return 0;
  }
  int EnumeratePorts(std::vector<SpoolerPort>* out) override {
    *out = ports;
    return 0;
  }
  // Looks the name up with exact case among printers and returns -1801 when none matches.
  int ReadPrinter(const std::string& name, EnumeratedPrinter* out) override {
    for (const EnumeratedPrinter& p : printers)
      if (p.name == name) {
        *out = p;
        return 0;
      }
    return -1801;
  }
  std::vector<EnumeratedPrinter> printers;
  std::vector<SpoolerPort> ports;
  int enumerate_result = 0;
};

class FakePlugin : public PrinterPluginQueries {
 public:
  // Every query first runs on_query through Asked, so a test can act at the moment the engine
  // asks.
  int PropertySupport(const std::string&, uint32_t id) override {
    Asked();
    return supported.count(id) ? 1 : 0;
  }
  std::string PaperName(const std::string&, uint32_t code) override {
    Asked();
    // count is checked first, so the lookup never inserts into papers; unknown codes give an empty
    // name.
    return papers.count(code) ? papers[code] : "";
  }
  int KindMailBox(const std::string&, int memory_mb) override {
    Asked();
    asked_memory_mb = memory_mb;
    // With the default threshold of 1000, 999 gives 0 and 1000 gives 1; asked_memory_mb stays -1
    // until the first call.
    return memory_mb >= mailbox_from_mb ? 1 : 0;
  }
  std::set<uint32_t> supported;
  std::map<uint32_t, std::string> papers;
  int mailbox_from_mb = 1000;
  int asked_memory_mb = -1;
  std::function<void()> on_query;  // runs at the start of every query

 private:
  void Asked() {
    if (on_query) on_query();
  }
};

class FakeStrings : public LibraryStrings {
 public:
  std::optional<std::string> Load(uint32_t id) override {
    // An id in missing gives nothing even if it has a text. Only 10 to 15 have texts, and two of
    // them carry printf-style fields.
    if (missing.count(id)) return std::nullopt;
    switch (id) {
      case 10: return "duplex";
      case 11: return "mailbox";
      case 12: return "stapler";
      case 13: return "envelope";
      case 14: return "cassettes (%s)";
      case 15: return "C%d:%s";
    }
    return std::nullopt;
  }
  std::set<uint32_t> missing;
};

// Records in memory: each created record is a FakeRecord; the list keeps its names.
class FakePublisher : public RecordPublisher {
 public:
  // A negative create_result fails before any record exists. Otherwise the new record starts with
  // the printer's server name and replaces any earlier record of the same name. It is shared
  // between the map and the caller, so tests see what the engine writes.
  int CreatePrinterRecord(const SpoolerPrinter& printer,
                          std::shared_ptr<MonitorRecordStore>* store) override {
    if (create_result < 0) return create_result;
    auto record = std::make_shared<FakeRecord>();
    record->fields.server_name = printer.server;
    records[printer.name] = record;
    *store = record;
    return 0;
  }
  // Each write replaces list with the names in order, remembers the window and counts one more
  // write.
  void WriteList(const std::vector<PublishedPrinter>& lines, WindowId window) override {
    list.clear();
    for (const PublishedPrinter& line : lines) list.push_back(line.name);
    list_window = window;
    ++writes;
  }
  std::map<std::string, std::shared_ptr<FakeRecord>> records;
  std::vector<std::string> list;
  WindowId list_window = 0;
  int writes = 0;
  int create_result = 0;
};

// Every fake a monitor needs, and the services over them (Windows NT, 5 s polling).
struct FakeMonitorWorld {
  // Builds the services over this world's fakes by address on each call, so the world must outlive
  // what it returns.
  MonitorServices Services(WindowId manager_window) {
    return {&agent, &windows, &ports, &spooler, &plugin, &strings, &clock,
            nullptr, manager_window, kSystemWindowsNT, 5000};
  }
  FakeAgent agent;
  FakeWindowNotifier windows;
  FakePorts ports;
  FakeSpooler spooler;
  FakePlugin plugin;
  FakeStrings strings;
  FakeClock clock;
};

}  // namespace zp
