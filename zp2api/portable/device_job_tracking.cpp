// The job tracking's printer-side jobs: the control-protocol printer's own job list as the
// agent gives it (the list, then each job's record fetched through the manager window), the
// agent's job events for those jobs, the list kept compact in the printer's record, and a
// client's control of a printer-side job (job_tracking.h).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/portable/byte_io.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/client_records.h"
#include "zp2api/portable/job_tracking.h"

namespace zp {

namespace js = job_status;

namespace {

// Longest atom name FetchDeviceJob will parse; any longer name is dropped before parsing.
constexpr size_t kJobNameMax = 292;

// Port names compare case-insensitively. The field is cut at its text length, so bytes after the
// text do not count.
bool SamePort(const char* field, size_t size, const std::string& port) {
  std::string text(field, FieldTextLength(field, size));
  return EqualNamesIgnoreCase(text.c_str(), port.c_str());
}

// The stored count comes from the shared record and may exceed the array, so clamping it keeps
// every loop over device_jobs inside the array.
uint32_t DeviceJobCount(const ZX_PrinterRecord& r) {
  return std::min<uint32_t>(r.device_job_count, kMaxDeviceJobs);
}

// Captures the fields that let a shown job end be recognised again; the time taken is the entry's
// first time.
ShownDeviceJobEnd EndOf(const DeviceJobEntry& e) {
  ShownDeviceJobEnd job;
  job.port = FieldText(e.port_name);
  job.job_id = e.job_id;
  job.owner = FieldText(e.owner);
  job.document = FieldText(e.document);
  job.time = e.times[0];
  return job;
}

// Two ends match only with the same id, port (case ignored), owner, document and the exact bytes
// of the time.
bool SameJob(const ShownDeviceJobEnd& a, const ShownDeviceJobEnd& b) {
  return a.job_id == b.job_id && EqualNamesIgnoreCase(a.port.c_str(), b.port.c_str()) &&
         a.owner == b.owner && a.document == b.document &&
         std::memcmp(&a.time, &b.time, sizeof a.time) == 0;
}

}  // namespace

// Reads names in the form PostFetch builds, a port followed by "{0x%08x}". The last brace splits
// the port from the id, and up to ten characters after it are read as hex, with an optional 0x
// prefix. Example: "LPT1:{0x0000002a}" gives port "LPT1:" and job 42. Reading stops at the first
// non-hex character.
bool ParseDeviceJobName(const std::string& name, std::string* port, uint32_t* job) {
  const size_t brace = name.rfind('{');
  if (brace == std::string::npos) return false;
  std::string digits = name.substr(brace + 1, 10);
  size_t at = 0;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) at = 2;
  uint32_t value = 0;
  size_t used = 0;
  for (; at < digits.size(); ++at, ++used) {
    const char c = digits[at];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  // With no hex digit at all, as in "{}" or "{0x}", the name is not a job name.
  if (used == 0) return false;
  *port = name.substr(0, brace);
  *job = value;
  return true;
}

// Applies one agent event to the matching printer-side entry inside a single record update. Every
// post, popup and fetch it decides on is made after that update has returned.
void JobTracker::OnDeviceJobEvent(PrinterMonitor& monitor, uint32_t job_id,
                                  const std::string& port, uint32_t state) {
  std::shared_ptr<MonitorRecordStore> store = monitor.record();
  if (store == nullptr) return;
  // Job 0 stands for the whole port: every entry on that port is marked, and the compaction drops
  // them all.
  if (job_id == 0) {
    Compact(monitor, [&](ZX_PrinterRecord& r) {
      for (uint32_t i = 0; i < DeviceJobCount(r); ++i)
        if (SamePort(r.device_jobs[i].port_name, sizeof r.device_jobs[i].port_name, port))
          r.device_jobs[i].removal_mark = 1;
    });
    return;
  }
  // These flags are set inside the record update and acted on after it. Held starts true and is
  // cleared only when no entry matches.
  bool job_changed = false, status_changed = false, fetch = false, show = false, held = true;
  JobEndNotice notice;
  ShownDeviceJobEnd ended;
  Compact(monitor, [&](ZX_PrinterRecord& r) {
    DeviceJobEntry* entry = nullptr;
    for (uint32_t i = 0; i < DeviceJobCount(r) && entry == nullptr; ++i)
      if (r.device_jobs[i].job_id == job_id &&
          SamePort(r.device_jobs[i].port_name, sizeof r.device_jobs[i].port_name, port))
        entry = &r.device_jobs[i];
    // The job is not in the list. If it still exists its record is fetched, and after the update
    // the event is noted as unheld.
    if (entry == nullptr) {
      held = false;
      fetch = !(state & js::kDeleted);
      return;
    }
    const bool selected = SamePort(r.selected_port, sizeof r.selected_port, port);
    // The entry follows its events: its state is the one the agent reported last, and only
    // a state the entry did not have yet is news (the agent reports every job of the
    // printer's list at each of its refreshes). A deleted job leaves the list instead.
    const uint32_t fresh = state & ~entry->values[kDeviceJobStateValue];
    // The job counts as changed only when its state really differs, and only on the selected port,
    // and never when the job was deleted.
    if (entry->values[kDeviceJobStateValue] != state) {
      entry->values[kDeviceJobStateValue] = state;
      if (selected && !(state & js::kDeleted)) job_changed = true;
    }
    // On the selected port, a job printing or printed on the printer is no longer the sending job.
    // A job printing on the printer becomes the record's printing job.
    if (selected && (state & (js::kPrinted | js::kPrintingOnPrinter))) {
      if (state & js::kPrintingOnPrinter) {
        SetPrintingJob(r, job_id, entry->document, sizeof entry->document, entry->owner,
                       sizeof entry->owner);
        r.status_flags |= kPrintingOnPrinterFlag;
      }
      if (r.sending_job_id == job_id) ClearSendingJob(r);
      job_changed = status_changed = true;
    }
    // A job that is printing or restarted on the selected port becomes the sending job.
    if (selected && (state & (js::kPrinting | js::kRestarted))) {
      SetSendingJob(r, job_id, entry->document, sizeof entry->document, entry->owner,
                    sizeof entry->owner);
      job_changed = status_changed = true;
    }
    // Printed on the printer or deleted ends the job's sending and printing roles on the selected
    // port. A deleted job counts as removed rather than changed.
    if (state & (js::kPrintedOnPrinter | js::kDeleted)) {
      if (selected) {
        if (r.printing_job_id == job_id) ClearPrintingJob(r);
        if (r.sending_job_id == job_id) ClearSendingJob(r);
        if (!(state & js::kDeleted)) job_changed = true;
      }
      if (state & js::kPrintedOnPrinter) status_changed = true;
      // The popup's fields are copied now, while the entry is still in the record; the entry may
      // be marked for removal just below.
      if (fresh & js::kPrintedOnPrinter) {
        show = true;
        ended = EndOf(*entry);
        notice.printer = monitor.name();
        notice.server = FieldText(r.server_name);
        notice.port = port;
        notice.document = FieldText(entry->document);
        notice.owner = FieldText(entry->owner);
      }
    }
    // A job that left the printer leaves the list at this compaction.
    if (state & js::kDeleted) entry->removal_mark = 1;
  });
  // Runs outside the record update, because NoteUnheldJob takes the jobs lock instead.
  if (!held) NoteUnheldJob(monitor, port, job_id, state);
  if (show) {
    // The engine held the job before it printed: its end is news even when shown before
    // (the job printed again).
    NoteEndShown(monitor, ended);
    services_.programs->ShowJobEnd(notice);
  }
  uint32_t code = 0;
  // Reads the status code after this event's update, so the status post carries the current value.
  if (status_changed) store->UpdateWhole([&](ZX_PrinterRecord& r) { code = r.status_code; });
  if (job_changed) monitor.Post(ZXN_DEVJOB_CHANGED, 0);
  if (status_changed) monitor.Post(ZXN_STATUS_CHANGED, code);
  // The fetch comes last, after the notices, and goes through the manager window.
  if (fetch) PostFetch(monitor, port, job_id);
}

// Remembers jobs that appeared on the listed port after its list was read, so that
// OnDeviceJobRecord can treat their records as new. A deleted job is removed from the announced
// set. At most kMaxAgentJobIds ids are kept; when full, the oldest is dropped first.
void JobTracker::NoteUnheldJob(PrinterMonitor& monitor, const std::string& port, uint32_t job_id,
                               uint32_t state) {
  PrinterJobs& jobs = monitor.jobs();
  std::lock_guard<std::mutex> hold(jobs.lock);
  // Before the list was read an event says nothing about when its job came.
  if (jobs.listed_port.empty() || jobs.listed_port != port) return;
  auto announced = std::find(jobs.announced.begin(), jobs.announced.end(), job_id);
  if (state & js::kDeleted) {
    if (announced != jobs.announced.end()) jobs.announced.erase(announced);
    return;
  }
  // A job that was already announced, or that was in the list as read, is not news.
  if (announced != jobs.announced.end() ||
      std::find(jobs.listed.begin(), jobs.listed.end(), job_id) != jobs.listed.end())
    return;
  if (jobs.announced.size() >= kMaxAgentJobIds) jobs.announced.erase(jobs.announced.begin());
  jobs.announced.push_back(job_id);
}

// Returns true only for an end not seen before. Only the last kMaxDeviceJobs ends are kept, oldest
// dropped first, so an end older than that counts as new again.
bool JobTracker::NoteEndShown(PrinterMonitor& monitor, const ShownDeviceJobEnd& job) {
  PrinterJobs& jobs = monitor.jobs();
  std::lock_guard<std::mutex> hold(jobs.lock);
  for (const ShownDeviceJobEnd& shown : jobs.ends_shown)
    if (SameJob(shown, job)) return false;
  if (jobs.ends_shown.size() >= kMaxDeviceJobs) jobs.ends_shown.erase(jobs.ends_shown.begin());
  jobs.ends_shown.push_back(job);
  return true;
}

// Returns true only once per announced job on the listed port: the id leaves the set, so a second
// record for the same job is not treated as announced.
bool JobTracker::TakeAnnounced(PrinterMonitor& monitor, const std::string& port, uint32_t job_id) {
  PrinterJobs& jobs = monitor.jobs();
  std::lock_guard<std::mutex> hold(jobs.lock);
  if (jobs.listed_port != port) return false;
  auto announced = std::find(jobs.announced.begin(), jobs.announced.end(), job_id);
  if (announced == jobs.announced.end()) return false;
  jobs.announced.erase(announced);
  return true;
}

// A new list replaces the old one and clears all announcements, because those were made against
// the old list.
void JobTracker::NoteDeviceJobList(PrinterMonitor& monitor, const std::string& port,
                                   std::vector<uint32_t> ids) {
  PrinterJobs& jobs = monitor.jobs();
  std::lock_guard<std::mutex> hold(jobs.lock);
  jobs.listed_port = port;
  jobs.listed = std::move(ids);
  jobs.announced.clear();
}

// Runs the marks and the compaction in one record update. Entries that are marked, or whose state
// has the deleted bit, are dropped, and the rest slide down in order. Example: entries A, B
// (marked), C become A, C, with slot 3 zeroed and the count set to 2.
void JobTracker::Compact(PrinterMonitor& monitor,
                         const std::function<void(ZX_PrinterRecord&)>& marks) {
  std::shared_ptr<MonitorRecordStore> store = monitor.record();
  if (store == nullptr) return;
  bool selected_removed = false;
  store->UpdateWhole([&](ZX_PrinterRecord& r) {
    marks(r);
    const uint32_t count = DeviceJobCount(r);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
      DeviceJobEntry& e = r.device_jobs[i];
      if (e.removal_mark != 0 || (e.values[kDeviceJobStateValue] & js::kDeleted)) {
        // Any removal on the selected port leads to a single deletion post after the update.
        if (SamePort(e.port_name, sizeof e.port_name, FieldText(r.selected_port)))
          selected_removed = true;
        continue;
      }
      if (kept != i) r.device_jobs[kept] = e;
      ++kept;
    }
    // Zeroes the freed slots past the new count, so no stale entry data is left there.
    for (uint32_t i = kept; i < count; ++i) std::memset(&r.device_jobs[i], 0, sizeof r.device_jobs[i]);
    r.device_job_count = kept;
  });
  if (selected_removed) monitor.Post(ZXN_DEVJOB_DELETED, 0);
}

// Hands the job to the manager window as an atom named port plus "{0x%08x}", the form
// ParseDeviceJobName reads back. Example: port "USB1" with job 42 gives "USB1{0x0000002a}". With
// no manager window, or when the atom cannot be added, nothing is fetched.
void JobTracker::PostFetch(PrinterMonitor& monitor, const std::string& port, uint32_t job) {
  if (services_.manager_window == 0) return;
  char id[16];
  // "{0x", eight hex digits and "}" make 12 characters; with the terminator that fits in 16 bytes.
  std::snprintf(id, sizeof id, "{0x%08x}", job);
  const uintptr_t atom = services_.atoms->Add(port + id);
  if (atom == 0) return;
  // A fetch the manager window does not take is never read there: its atom goes here.
  if (!services_.windows->Post(services_.manager_window, ZXM_FETCH_DEVJOB, monitor.name(), atom))
    services_.atoms->Take(atom);
}

// Allows asking only for control-protocol printers whose agent link result is not negative. The
// handle is filled in whenever the record exists, and callers check for handle 0 separately.
bool JobTracker::MayAskAgent(PrinterMonitor& monitor, AgentHandle* handle) {
  uint32_t category = 0;
  std::shared_ptr<MonitorRecordStore> store = monitor.record();
  if (store == nullptr) return false;
  store->UpdateWhole([&](ZX_PrinterRecord& r) { category = r.category; });
  *handle = monitor.agent_handle();
  return category == kCategoryControlProtocol && monitor.link_result() >= 0;
}

std::string JobTracker::SelectedPortSetting(PrinterMonitor& monitor) {
  return services_.ports->SelectPortSetting(monitor.name()).value_or("");
}

// Asks only while a window is watching the printer, and only for the selected port setting.
void JobTracker::AskDeviceJobs(PrinterMonitor& monitor) {
  AgentHandle handle = 0;
  if (monitor.windows().Empty() || !MayAskAgent(monitor, &handle) || handle == 0) return;
  const std::string port = SelectedPortSetting(monitor);
  if (port.empty()) return;
  services_.agent->ListJobs(handle, port, &monitor);
}

// A level 0 answer is a list of little-endian 32-bit job ids, four bytes each.
void JobTracker::OnDeviceJobList(PrinterMonitor& monitor, int result, const char* port,
                                 uint32_t count, uint32_t level, const uint8_t* records) {
  const std::string port_name = port != nullptr ? port : "";
  if (result < 0 || level != 0 || count == 0 || records == nullptr) {
    // An empty list is a list read; an error is not.
    NoteDeviceJobList(monitor, result >= 0 && level == 0 && count == 0 ? port_name : "", {});
    // Either way, the port's existing entries are marked, so the compaction removes all of them.
    Compact(monitor, [&](ZX_PrinterRecord& r) {
      for (uint32_t i = 0; i < DeviceJobCount(r); ++i)
        if (SamePort(r.device_jobs[i].port_name, sizeof r.device_jobs[i].port_name, port_name))
          r.device_jobs[i].removal_mark = 1;
    });
    return;
  }
  // Clamping the count limits the read to 4 × kMaxAgentJobIds bytes. Id 0 is skipped.
  count = std::min(count, kMaxAgentJobIds);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = LoadLe32(records + 4 * i);
    if (id != 0) ids.push_back(id);
  }
  NoteDeviceJobList(monitor, port_name, ids);
  // Each listed job's record is then fetched separately through the manager window.
  for (uint32_t id : ids) PostFetch(monitor, port_name, id);
}

void JobTracker::FetchDeviceJob(PrinterMonitor* monitor, uintptr_t atom) {
  // The atom is taken first, so it is released even when the monitor is gone or the name does not
  // parse.
  const std::string name = services_.atoms->Take(atom);
  std::string port;
  uint32_t job = 0;
  if (monitor == nullptr) return;
  if (name.size() > kJobNameMax || !ParseDeviceJobName(name, &port, &job)) return;
  AgentHandle handle = 0;
  if (job == 0 || port.empty() || monitor->windows().Empty()) return;
  if (!MayAskAgent(*monitor, &handle) || handle == 0) return;
  services_.agent->ReadJob(handle, port, job, monitor);
}

// Stores a level 4 job record. It replaces a matching entry when any byte differs, or appends it
// when there is room. Whether a printed state is news depends on the old entry or on the
// announcement.
void JobTracker::OnDeviceJobRecord(PrinterMonitor& monitor, int result, const char* port,
                                   uint32_t level, const uint8_t* record) {
  std::shared_ptr<MonitorRecordStore> store = monitor.record();
  if (result < 0 || level != 4 || record == nullptr || store == nullptr) return;
  const std::string port_name = port != nullptr ? port : "";
  DeviceJobEntry fresh = MakeDeviceJobEntry(record, port_name, services_.to_local);
  const bool announced = TakeAnnounced(monitor, port_name, fresh.job_id);
  const bool printed = (fresh.values[kDeviceJobStateValue] & js::kPrintedOnPrinter) != 0;
  bool selected = false, changed = false, added = false, printing = false, show = false;
  uint32_t code = 0;
  JobEndNotice notice;
  store->UpdateWhole([&](ZX_PrinterRecord& r) {
    selected = SamePort(r.selected_port, sizeof r.selected_port, port_name);
    code = r.status_code;
    // A printed state the job did not have, brought by its record rather than an event (the
    // printer ended it before the record was read), starts the popup as the event would have.
    auto news = [&](bool ended) {
      if (!ended || !printed) return;
      show = true;
      notice.printer = monitor.name();
      notice.server = FieldText(r.server_name);
      notice.port = port_name;
      notice.document = FieldText(fresh.document);
      notice.owner = FieldText(fresh.owner);
    };
    const uint32_t count = DeviceJobCount(r);
    for (uint32_t i = 0; i < count; ++i) {
      DeviceJobEntry& e = r.device_jobs[i];
      if (e.job_id != fresh.job_id || !SamePort(e.port_name, sizeof e.port_name, port_name))
        continue;
      // An entry identical to the record changes nothing and posts nothing.
      if (std::memcmp(&e, &fresh, sizeof e) != 0) {
        // This is news only when the old entry did not yet have the printed-on-printer state.
        news(!(e.values[kDeviceJobStateValue] & js::kPrintedOnPrinter));
        e = fresh;
        changed = true;
      }
      return;
    }
    // When the list is full, the record is dropped without any post.
    if (count >= kMaxDeviceJobs) return;
    r.device_jobs[count] = fresh;
    r.device_job_count = count + 1;
    added = true;
    // An appended job is news only if it was announced after the list was read; a job that was in
    // the list as read starts no popup.
    news(announced);
    if (fresh.values[kDeviceJobStateValue] & js::kPrintingOnPrinter) {
      SetPrintingJob(r, fresh.job_id, fresh.document, sizeof fresh.document, fresh.owner,
                     sizeof fresh.owner);
      r.status_flags |= kPrintingOnPrinterFlag;
      printing = true;
    }
  });
  if (show) {
    const bool new_end = NoteEndShown(monitor, EndOf(fresh));
    // A job the engine first holds printed was never seen printing here: when its end was
    // shown before (the agent restarted since), it is not news.
    if (added && !new_end) show = false;
  }
  if (show) services_.programs->ShowJobEnd(notice);
  if (changed && selected) monitor.Post(ZXN_DEVJOB_CHANGED, 0);
  if (added && selected) monitor.Post(ZXN_DEVJOB_ADDED, 0);
  if (printing) monitor.Post(ZXN_STATUS_CHANGED, code);
}

// Validates the message range first, then whether the agent may be asked, then requires the job to
// be on the selected port in the record and to belong to the caller.
int JobTracker::ControlDeviceJob(PrinterMonitor& monitor, uint32_t message, uint32_t job_id) {
  if (message < ZXM_DEVJOB_PAUSE_OLD || message > ZXM_DEVJOB_CANCEL) return kZxBadArgument;
  AgentHandle handle = 0;
  // A printer that may not be asked answers 0 and nothing is sent.
  if (!MayAskAgent(monitor, &handle)) return 0;
  if (handle == 0) return kZxNotAWindow;
  const std::string port = SelectedPortSetting(monitor);
  if (port.empty()) return 0;
  // Any program can post to the manager window: the job's owner is checked here as well.
  std::string owner;
  bool found = false;
  monitor.record()->UpdateWhole([&](ZX_PrinterRecord& r) {
    for (uint32_t i = 0; i < DeviceJobCount(r) && !found; ++i) {
      const DeviceJobEntry& e = r.device_jobs[i];
      if (e.job_id == job_id && SamePort(e.port_name, sizeof e.port_name, port)) {
        owner = FieldText(e.owner);
        found = true;
      }
    }
  });
  if (!found) return kZxBadArgument;
  if (!services_.programs->IsOwnJob(owner)) return kZxOtherUsersJob;
  // The command is the message's distance from ZXM_DEVJOB_PAUSE_OLD, modulo 3, plus 1, so it is
  // always 1 to 3. Example: ZXM_DEVJOB_PAUSE_OLD + 4 gives 2. Whether the message is at or past
  // ZXM_DEVJOB_PAUSE is passed on as the last argument.
  const uint32_t command = (message - ZXM_DEVJOB_PAUSE_OLD) % 3 + 1;
  return services_.agent->ControlJob(handle, port, job_id, command, message >= ZXM_DEVJOB_PAUSE);
}

}  // namespace zp
