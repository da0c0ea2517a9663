// ManagerEngine: the manager program's engine. It follows the spooler's printers (a
// rescan on the spooler's change broadcasts and, on Windows NT, every polling interval),
// keeps one PrinterMonitor per printer in ascending order of the printers' atoms, gives
// every monitored printer (at most 63) a shared record, publishes them in the list record,
// and executes the requests that client processes post to the manager window.
//
// Threads: everything here runs on the manager's user-interface thread; the monitors'
// agent notifications arrive on the agent access library's dispatcher thread (see
// printer_monitor.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zp2api/portable/printer_list_merge.h"
#include "zp2api/portable/printer_monitor.h"

namespace zp {

class JobAtoms;

struct EngineServices {
  MonitorServices monitor;  // what the monitors share (manager window, system, interval)
  SpoolerAccess* spooler;
  DriverSettings* drivers;
  AtomTable* atoms;
  RecordPublisher* records;
  std::string computer_name;
  // The global atoms of printer-side job fetches (ZXM_FETCH_DEVJOB's lparam): without job
  // tracking the engine deletes them itself.
  JobAtoms* job_atoms = nullptr;
};

class ManagerEngine {
 public:
  explicit ManagerEngine(const EngineServices& services);
  ~ManagerEngine();
  ManagerEngine(const ManagerEngine&) = delete;
  ManagerEngine& operator=(const ManagerEngine&) = delete;

  // The first enumeration, merged and applied with the list record always written: 0 or
  // a negative error code (the engine is then stopped).
  int Start();
  // Every monitor with a record posts ZXN_CLOSE and ends its monitoring; all are dropped.
  void Stop();

  // WM_WININICHANGE: a "devices" section (any case) rescans names, status and jobs.
  void OnSettingChange(const char* section);
  // WM_SPOOLERSTATUS: rescans the job counts.
  void OnSpoolerStatus();
  // The 3000 ms timer.
  void TimerStep();
  // A private message 0x1401 to 0x142C with its decoded printer name (empty: none).
  int Dispatch(uint32_t message, const std::string& printer, uintptr_t lparam);

  const std::vector<PrinterListEntry>& printers() const { return list_; }
  PrinterMonitor* Find(const std::string& printer);
  WindowList& all_printer_windows() { return all_windows_; }

 private:
  int Enumerate(std::vector<SpoolerPrinter>* fresh);
  int Rescan(uint32_t merge_flags, bool stamp);
  uint32_t Merge(std::vector<SpoolerPrinter> fresh, uint32_t merge_flags);
  int Apply(bool force_write);
  void WriteList(size_t listed);
  void ClearFlags();
  void Drop(size_t index);

  EngineServices services_;
  std::vector<PrinterListEntry> list_;
  WindowList all_windows_;
  int64_t last_enumeration_ = 0;
};

}  // namespace zp
