/*
 * Keeps the manager's printer list in step with the spooler and routes window messages to each
 * printer's monitor. Start, Rescan and the timer enumerate printers, take an atom per name and
 * merge the result into list_. Apply then turns each entry's change flags into record creation,
 * notifications and a rewrite of the shared list, after which the flags are cleared. Dispatch
 * handles all-printer registrations through all_windows_ and forwards other requests to the
 * matching PrinterMonitor, and Stop, also run by the destructor, ends every monitor and releases
 * the atoms.
 */
#include "zp2api/portable/manager_engine.h"

#include <algorithm>

#include "base/portable/text_routines.h"
#include "contracts/portable/client_records.h"
#include "zp2api/portable/job_tracking.h"
#include "zp2api/portable/polling_interval.h"

namespace zp {

namespace {

bool NameLess(const PublishedPrinter& a, const PublishedPrinter& b) {
  size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a.name[i]);
    unsigned char y = static_cast<unsigned char>(b.name[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

}  // namespace

ManagerEngine::ManagerEngine(const EngineServices& services) : services_(services) {}

ManagerEngine::~ManagerEngine() { Stop(); }

// A failed enumeration returns before anything changes; a failed Apply runs Stop, so a failed
// start leaves the list empty. Apply(true) writes the list even when nothing changed.
int ManagerEngine::Start() {
  std::vector<SpoolerPrinter> fresh;
  int result = Enumerate(&fresh);
  if (result < 0) return result;
  last_enumeration_ = services_.monitor.clock->NowSeconds();
  Merge(std::move(fresh), kMergeCompareNames | kMergeCompareJobs);
  result = Apply(true);
  ClearFlags();
  if (result < 0) Stop();
  return result;
}

void ManagerEngine::Stop() {
  for (PrinterListEntry& entry : list_)
    if (entry.monitor && entry.monitor->HasRecord()) entry.monitor->EndMonitoring(ZXN_CLOSE);
  while (!list_.empty()) Drop(list_.size() - 1);
  all_windows_.Clear();
}

void ManagerEngine::Drop(size_t index) {
  services_.atoms->Delete(list_[index].info.atom);
  list_.erase(list_.begin() + static_cast<ptrdiff_t>(index));
}

int ManagerEngine::Enumerate(std::vector<SpoolerPrinter>* fresh) {
  std::vector<EnumeratedPrinter> printers;
  int result = services_.spooler->EnumeratePrinters(&printers);
  if (result < 0) return result;
  std::vector<SpoolerPort> ports;
  // Ports are read only on Windows NT systems; elsewhere ClassifyPrinter gets an empty port list.
  if (services_.monitor.system_kind == kSystemWindowsNT) services_.spooler->EnumeratePorts(&ports);
  for (const EnumeratedPrinter& printer : printers) {
    SpoolerPrinter classified =
        ClassifyPrinter(printer, ports, services_.computer_name, services_.monitor.system_kind,
                        services_.drivers->MonitorCommand(printer.driver));
    classified.atom = services_.atoms->Add(classified.name);
    // An atom of 0 means the add failed. The atoms already taken in this pass are deleted and
    // fresh is emptied, so no partial enumeration reaches the list.
    if (classified.atom == 0) {
      for (const SpoolerPrinter& made : *fresh) services_.atoms->Delete(made.atom);
      fresh->clear();
      return -8;  // no memory for the atom
    }
    fresh->push_back(std::move(classified));
  }
  return 0;
}

uint32_t ManagerEngine::Merge(std::vector<SpoolerPrinter> fresh, uint32_t merge_flags) {
  // Returns the change flags from MergeEnumeration, which Rescan tests. The lambda hands the kept
  // entry's info to its monitor and copies server and attributes into its shared record.
  return MergeEnumeration(list_, std::move(fresh), merge_flags, [&](PrinterListEntry& entry) {
    // The fresh entry's atom reference is given back: the kept entry holds its own.
    services_.atoms->Delete(entry.info.atom);
    if (!entry.monitor) return;
    entry.monitor->TakeOver(entry.info);
    if (std::shared_ptr<MonitorRecordStore> record = entry.monitor->record()) {
      record->Update([&](MonitorRecord& r) {
        r.server_name = entry.info.server;
        r.attributes = entry.info.attributes;
      });
    }
  });
}

int ManagerEngine::Apply(bool force_write) {
  uint32_t all_flags = 0;
  // i advances only past kept entries, since after Drop the next entry moves into slot i. Flags of
  // gone entries still feed all_flags, so a removal alone rewrites the list.
  for (size_t i = 0; i < list_.size();) {
    all_flags |= list_[i].flags;
    if (!(list_[i].flags & kChangeGone)) {
      ++i;
      continue;
    }
    if (list_[i].monitor && list_[i].monitor->HasRecord())
      list_[i].monitor->EndMonitoring(ZXN_PRINTER_RENAMED);
    Drop(i);
  }
  size_t listed = 0;
  int result = 0;
  for (PrinterListEntry& entry : list_) {
    all_flags |= entry.flags;
    if (!entry.monitor) entry.monitor = std::make_shared<PrinterMonitor>(services_.monitor, entry.info);
    PrinterMonitor& monitor = *entry.monitor;
    // Entries past the cap lose the monitored attribute both in the entry and in the monitor's own
    // info copy. listed counts only the entries that stay monitored.
    if (!entry.info.monitored() || listed >= kMaxListedPrinters) {
      if (monitor.HasRecord()) monitor.EndMonitoring(ZXN_PRINTER_RENAMED);
      entry.info.attributes &= ~kAttributeMonitored;
      monitor.info().attributes &= ~kAttributeMonitored;
      continue;
    }
    if (entry.flags & kChangeAdded) {
      std::shared_ptr<MonitorRecordStore> record;
      result = services_.records->CreatePrinterRecord(entry.info, &record);
      // A failed record creation ends the pass early, but the list is still written, queued
      // notices are flushed, and the error is returned.
      if (result < 0) break;
      monitor.AttachRecord(record);
      if (services_.monitor.jobs != nullptr) services_.monitor.jobs->RefreshSpoolerJobs(monitor);
      // For each window registered for all printers, a registration naming the new printer is
      // posted to the manager window, and a printer-added notice is queued for the flush below.
      if (!all_windows_.Empty()) {
        for (WindowId window : all_windows_.Windows())
          services_.monitor.windows->Post(services_.monitor.manager_window, ZXM_REGISTER,
                                          entry.info.name, window);
        all_windows_.Queue(ZXN_PRINTER_ADDED, entry.info.name, 0);
      }
    } else {
      if (entry.flags & kChangeDriver) monitor.Post(ZXN_DRIVER_CHANGED, 0);
      if (entry.flags & kChangeServer) {
        monitor.Post(ZXN_PRINTER_CHANGED, 0);
        monitor.AgentStarted();
      }
      if (entry.flags & kChangeSpoolerStatus) monitor.ReadSpoolerStatus();
      if ((entry.flags & (kChangeJobsUp | kChangeJobsDown)) && services_.monitor.jobs != nullptr)
        services_.monitor.jobs->RefreshSpoolerJobs(monitor);
    }
    ++listed;
  }
  // The list is rewritten only when a flag other than kChangeSeen is set or Start forces it.
  if ((all_flags & ~kChangeSeen) != 0 || force_write) WriteList(listed);
  all_windows_.Flush(*services_.monitor.windows);
  return result;
}

void ManagerEngine::WriteList(size_t listed) {
  std::vector<PublishedPrinter> lines;
  for (const PrinterListEntry& entry : list_) {
    // Only monitored entries that hold a record and have all three names non-empty become lines.
    if (entry.info.monitored() && entry.monitor && entry.monitor->HasRecord() &&
        !entry.info.name.empty() && !entry.info.driver.empty() && !entry.info.display.empty())
      lines.push_back({entry.info.name, entry.info.driver, entry.info.display, entry.info.atom});
  }
  // The list keeps atom order for the merge; the record lists a sorted copy.
  std::stable_sort(lines.begin(), lines.end(), NameLess);
  // The lines are capped at the count Apply kept monitored.
  if (lines.size() > listed) lines.resize(listed);
  services_.records->WriteList(lines, services_.monitor.manager_window);
}

void ManagerEngine::ClearFlags() {
  for (PrinterListEntry& entry : list_) entry.flags = 0;
}

int ManagerEngine::Rescan(uint32_t merge_flags, bool stamp) {
  // Spooler-status rescans pass false, so they don't delay the timer's next full enumeration.
  if (stamp) last_enumeration_ = services_.monitor.clock->NowSeconds();
  std::vector<SpoolerPrinter> fresh;
  int result = Enumerate(&fresh);
  if (result < 0) return result;
  // Seen alone is no change.
  if ((Merge(std::move(fresh), merge_flags) & ~kChangeSeen) != 0) result = Apply(false);
  ClearFlags();
  return result;
}

void ManagerEngine::OnSettingChange(const char* section) {
  if (section != nullptr && EqualNamesIgnoreCase(section, "devices"))
    Rescan(kMergeCompareNames | kMergeCompareJobs, true);
}

void ManagerEngine::OnSpoolerStatus() { Rescan(kMergeCompareJobs, false); }

void ManagerEngine::TimerStep() {
  // Integer division gives whole seconds: 30000 ms gives 30, 1500 ms gives 1. Only Windows NT
  // systems rescan on the timer.
  int64_t interval = services_.monitor.polling_interval_ms / 1000;
  if (services_.monitor.system_kind == kSystemWindowsNT &&
      services_.monitor.clock->NowSeconds() - last_enumeration_ >= interval)
    Rescan(kMergeCompareNames | kMergeCompareJobs, true);
  // A snapshot: a monitor's step may post, never change the list.
  std::vector<std::shared_ptr<PrinterMonitor>> monitors;
  for (const PrinterListEntry& entry : list_)
    if (entry.monitor) monitors.push_back(entry.monitor);
  for (const std::shared_ptr<PrinterMonitor>& monitor : monitors) monitor->TimerStep();
}

PrinterMonitor* ManagerEngine::Find(const std::string& printer) {
  // Names match without regard to case, unlike FindListedPrinter; an empty name matches nothing.
  if (printer.empty()) return nullptr;
  for (PrinterListEntry& entry : list_)
    if (entry.monitor && EqualNamesIgnoreCase(entry.info.name.c_str(), printer.c_str()))
      return entry.monitor.get();
  return nullptr;
}

int ManagerEngine::Dispatch(uint32_t message, const std::string& printer, uintptr_t lparam) {
  WindowNotifier& windows = *services_.monitor.windows;
  if (printer.empty() && (message == ZXM_REGISTER || message == ZXM_UNREGISTER)) {
    // A window new to the list hears of each printer monitored now: a printer that a rescan
    // added after the window read the printer list, but before its registration arrived
    // here, was announced to the windows registered then, not to this one.
    bool added = false;
    if (message == ZXM_REGISTER) {
      // Only when Add returns 1 does the window get a printer-added notice for each monitored
      // printer.
      added = all_windows_.Add(windows, lparam) == 1;
    } else {
      all_windows_.Remove(lparam);
    }
    for (PrinterListEntry& entry : list_) {
      if (!entry.info.monitored() || !entry.monitor || !entry.monitor->HasRecord()) continue;
      if (message == ZXM_REGISTER) {
        // A window that no longer exists stops the loop, so later printers don't add it.
        if (!windows.IsWindow(lparam)) break;
        entry.monitor->AddWindow(lparam);
        if (added) windows.Post(lparam, ZXN_PRINTER_ADDED, entry.info.name, 0);
      } else {
        entry.monitor->RemoveWindow(lparam);
      }
    }
    return 0;
  }
  PrinterMonitor* monitor = Find(printer);
  // This case comes before the null check, so a fetch is passed on even with no monitor for the
  // printer.
  if (message == ZXM_FETCH_DEVJOB) {
    // The job tracking deletes the fetch's global atom also for a printer that is gone;
    // without it the atom is deleted here, since no one else reads it.
    if (services_.monitor.jobs != nullptr)
      services_.monitor.jobs->FetchDeviceJob(monitor, lparam);
    else if (services_.job_atoms != nullptr)
      services_.job_atoms->Take(lparam);
    return 0;
  }
  if (monitor == nullptr) return 0;
  bool monitored = monitor->info().monitored() && monitor->HasRecord();
  switch (message) {
    case ZXM_REGISTER:
      // A printer that is unmonitored or has no record accepts no window, but unregistering works
      // in either case.
      return monitored ? monitor->AddWindow(lparam) : 0;
    case ZXM_UNREGISTER:
      return monitor->RemoveWindow(lparam);
    case ZXM_REFRESH_JOBS:
      if (services_.monitor.jobs != nullptr) services_.monitor.jobs->RefreshSpoolerJobs(*monitor);
      return 0;
    case ZXM_PRINTER_PAUSED:
    case ZXM_PRINTER_RESUMED:
      return monitor->ReadSpoolerStatus();
    case ZXM_READ_PROPERTY:
      return monitor->ReadProperties(true);
    case ZXM_PROPERTY_OPTIONS:
      monitor->BuildPropertyOptions();
      return 0;
    case ZXM_SELECT_PORT:
      monitor->PortSelected();
      return 0;
    case ZXM_REOPEN_LINK:
      monitor->Reopen();
      return 0;
    case ZXM_RESUBSCRIBE:
      monitor->Resubscribe();
      return 0;
    default:
      break;
  }
  MonitorJobTracking* jobs = services_.monitor.jobs;
  // Job messages in this range only refresh the spooler jobs. Device-job requests go to
  // ControlDeviceJob, giving 0 when there is no job tracking.
  if (message >= ZXM_JOB_POSITIONED && message <= ZXM_JOB_CANCELLED) {
    if (jobs != nullptr) jobs->RefreshSpoolerJobs(*monitor);
  } else if (message >= ZXM_DEVJOB_PAUSE_OLD && message <= ZXM_DEVJOB_CANCEL) {
    const int result =
        jobs != nullptr ? jobs->ControlDeviceJob(*monitor, message, static_cast<uint32_t>(lparam)) : 0;
    // A request refused for its job's owner reads nothing.
    if (message < ZXM_DEVJOB_PAUSE || result == kZxOtherUsersJob) return result;
    return monitor->ReadProperties(true);
  }
  return 0;
}

}  // namespace zp
