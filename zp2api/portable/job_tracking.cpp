/*
 * Keeps a monitor's spooler jobs in step with the spooler and with the agent's job events. Load
 * reads the queue and rebuilds the record's spooler entries under its write lock, returning fresh
 * tracked jobs and their ids. RefreshSpoolerJobs merges those into the monitor's PrinterJobs under
 * its lock and queues added, changed and deleted notices, flushing them once the lock is released.
 * OnJobEvent sends an event either to the printer-side handling or to OnSpoolerJobEvent, which
 * merges the event's bits into the tracked job and the record's printing and sending fields. Every
 * status change goes through SetStatus, whose changed_at stamp drives TrackedJobStale.
 */
#include "zp2api/portable/job_tracking.h"

#include <algorithm>
#include <cstring>

#include "contracts/portable/client_records.h"

namespace zp {

namespace js = job_status;

namespace {

// A job whose status is 0 or spooling, and which is neither printing nor restarted, starts with
// its kMarks bits cleared; changed_at starts at now.
TrackedJob MakeTracked(const SpoolerJobEntry& entry, int64_t now) {
  TrackedJob job{entry, now};
  const uint32_t s = job.entry.status;
  if ((s == 0 || (s & js::kSpooling)) && !(s & (js::kPrinting | js::kRestarted)))
    job.entry.status &= ~js::kMarks;
  return job;
}

// The setting rule: an unchanged status, or a job being deleted, stays as it is.
void SetStatus(TrackedJob& job, uint32_t status, int64_t now) {
  // Once kDeleting is set, no later status is taken and changed_at is not moved, so the job's
  // stale clock keeps running.
  if (status == job.entry.status || (job.entry.status & js::kDeleting)) return;
  job.entry.status = status;
  job.changed_at = now;
}

// Compares a tracked job with a fresh reading of it: true when the clients should hear.
bool TakeFresh(TrackedJob& tracked, const TrackedJob& fresh, int64_t now) {
  bool changed = false;
  // This counts as a change whenever the statuses differ, even when SetStatus keeps a deleting
  // job's status.
  if (tracked.entry.status != fresh.entry.status) {
    SetStatus(tracked, fresh.entry.status, now);
    changed = true;
  }
  const SpoolerJobEntry& t = tracked.entry;
  const SpoolerJobEntry& n = fresh.entry;
  // The whole document array is compared, including bytes after its terminating NUL.
  if (std::memcmp(t.document, n.document, sizeof t.document) != 0 ||
      t.total_pages != n.total_pages || t.size != n.size || t.pages_printed != n.pages_printed ||
      t.position != n.position) {
    // The fresh values, with the status the setting rule left.
    const uint32_t status = tracked.entry.status;
    tracked.entry = fresh.entry;
    tracked.entry.status = status;
    changed = true;
  }
  return changed;
}

}  // namespace

// Example: a job marked kLeftSpooler with changed_at 1000 is kept at now 1600 (quiet 600) and
// stale at 1601. On control-protocol printers any job quiet for more than 3000 s is stale,
// whatever its status.
bool TrackedJobStale(const TrackedJob& job, uint32_t category, int64_t now) {
  const int64_t quiet = now - job.changed_at;
  if ((job.entry.status & (js::kLeftSpooler | js::kDeleting)) && quiet > kLeftJobStaleSeconds)
    return true;
  return category == kCategoryControlProtocol && quiet > kDeviceQueueJobStaleSeconds;
}

// This is a single pass in list order, so the result depends on that order. Example: own 2 over
// positions 1,2,3,4,5,2 becomes 4 at position 3, then 6 at position 5, and stays 6.
uint32_t SpoolingJobPosition(uint32_t own, const std::vector<SpoolerJobValues>& jobs) {
  uint32_t position = own;
  for (const SpoolerJobValues& job : jobs)
    if (position < job.position) position = job.position + 1;
  return position;
}

// Returns false when the name is empty, there is no record, the spooler read fails, or the write
// lock is not taken; in each of these cases the info's job_count is left as it was.
bool JobTracker::Load(PrinterMonitor& monitor, std::vector<TrackedJob>* tracked,
                      std::vector<uint32_t>* previous) {
  const std::string& name = monitor.name();
  std::shared_ptr<MonitorRecordStore> store = monitor.record();
  if (name.empty() || store == nullptr) return false;
  std::vector<SpoolerJobValues> jobs;
  if (services_.spooler->ReadJobs(name, &jobs) < 0) return false;
  // This cap keeps every index written at 148 within the record's entry array.
  if (jobs.size() > kMaxSpoolerJobs) jobs.resize(kMaxSpoolerJobs);
  const int64_t now = Now();
  const bool locked = store->UpdateWhole([&](ZX_PrinterRecord& r) {
    // The record's count is clamped before it is used as a bound, because the record can hold any
    // value.
    const uint32_t count = std::min<uint32_t>(r.spooler_job_count, kMaxSpoolerJobs);
    uint32_t remembered = 0, model = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // Only the first entry carrying model bits is remembered, because the memset below wipes
      // them.
      if (r.spooler_jobs[i].status & js::kModelBits) {
        remembered = r.spooler_jobs[i].job_id;
        model = r.spooler_jobs[i].status & js::kModelBits;
        break;
      }
    }
    std::memset(r.spooler_jobs, 0, sizeof r.spooler_jobs);
    tracked->clear();
    previous->clear();
    tracked->reserve(jobs.size());
    previous->reserve(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
      SpoolerJobEntry entry = MakeSpoolerJobEntry(jobs[i]);
      // A spooling job's position is recomputed over the whole queue, the job itself included.
      if (entry.status & js::kSpooling)
        entry.position = SpoolingJobPosition(jobs[i].position, jobs);
      // The remembered model bits return only to the same job, and only while it is printing or
      // restarted.
      if (remembered != 0 && entry.job_id == remembered &&
          (entry.status & (js::kPrinting | js::kRestarted)))
        entry.status |= model;
      tracked->push_back(MakeTracked(entry, now));
      previous->push_back(entry.job_id);
      r.spooler_jobs[i] = entry;
    }
    r.spooler_job_count = static_cast<uint32_t>(jobs.size());
  });
  if (!locked) return false;
  monitor.info().job_count = static_cast<uint32_t>(jobs.size());
  return true;
}

void JobTracker::RefreshSpoolerJobs(PrinterMonitor& monitor) {
  std::vector<TrackedJob> fresh;
  std::vector<uint32_t> fresh_previous;
  if (!Load(monitor, &fresh, &fresh_previous)) return;
  uint32_t category = 0;
  if (std::shared_ptr<MonitorRecordStore> store = monitor.record())
    store->UpdateWhole([&](ZX_PrinterRecord& r) { category = r.category; });
  const int64_t now = Now();
  const std::string& name = monitor.name();
  WindowList& windows = monitor.windows();
  bool own_job_added = false;
  size_t old_count = 0;
  std::vector<uint32_t> old_previous;
  {
    PrinterJobs& jobs = monitor.jobs();
    std::lock_guard<std::mutex> hold(jobs.lock);
    std::vector<TrackedJob> kept;
    // Each match is erased from fresh, so whatever remains in fresh after this loop is a job new
    // to the list.
    for (TrackedJob& job : jobs.tracked) {
      auto same = std::find_if(fresh.begin(), fresh.end(), [&](const TrackedJob& f) {
        return f.entry.job_id == job.entry.job_id;
      });
      if (same != fresh.end()) {
        if (TakeFresh(job, *same, now)) windows.Queue(ZXN_JOB_CHANGED, name, 0);
        fresh.erase(same);
        kept.push_back(job);
        continue;
      }
      // No longer in the spooler: followed until the printer reports its end.
      job.entry.status &= ~(js::kSpooling | js::kPrinting | js::kPrinted | js::kRestarted);
      if ((job.entry.status & js::kDeleted) || TrackedJobStale(job, category, now)) continue;
      if (!(job.entry.status & js::kMarks)) {
        SetStatus(job, job.entry.status | js::kLeftSpooler, now);
        windows.Queue(ZXN_JOB_CHANGED, name, 0);
      }
      kept.push_back(job);
    }
    // Jobs being deleted leave the list whether or not the spooler still holds them.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const TrackedJob& j) { return (j.entry.status & js::kDeleting) != 0; }),
               kept.end());
    for (TrackedJob& job : fresh) {
      if (job.entry.status & (js::kDeleted | js::kDeleting)) continue;
      windows.Queue(ZXN_JOB_ADDED, name, 0);
      if (services_.programs->IsOwnJob(FieldText(job.entry.user_name))) own_job_added = true;
      kept.push_back(job);
    }
    jobs.tracked.swap(kept);
    // The last load's ids are swapped out so that deletions can be found after the lock is
    // released.
    old_previous.swap(jobs.previous);
    old_count = old_previous.size();
    jobs.previous = fresh_previous;
  }
  // Added and changed notices are flushed before the status monitor starts and before the deleted
  // notices.
  windows.Flush(*services_.windows);
  if (own_job_added) services_.programs->StartStatusMonitor(name, monitor.info().monitor_command);
  bool deleted = false;
  for (uint32_t id : old_previous) {
    if (std::find(fresh_previous.begin(), fresh_previous.end(), id) == fresh_previous.end()) {
      windows.Queue(ZXN_JOB_DELETED, name, 0);
      deleted = true;
    }
  }
  if (fresh_previous.size() < old_count && !deleted) monitor.Post(ZXN_JOB_DELETED, 0);
  windows.Flush(*services_.windows);
}

void JobTracker::OnJobEvent(PrinterMonitor& monitor, uint32_t job_id, const char* port,
                            uint32_t state) {
  uint32_t category = 0;
  std::shared_ptr<MonitorRecordStore> store = monitor.record();
  if (store == nullptr) return;
  store->UpdateWhole([&](ZX_PrinterRecord& r) { category = r.category; });
  // A failed event, or any event on a printer without the control protocol, follows the spooler
  // path; a null port becomes empty only on the printer-side path.
  if (category == kCategoryControlProtocol && state < js::kFailed)
    OnDeviceJobEvent(monitor, job_id, port != nullptr ? port : "", state);
  else
    OnSpoolerJobEvent(monitor, job_id, port, state);
}

void JobTracker::OnSpoolerJobEvent(PrinterMonitor& monitor, uint32_t job_id, const char* port,
                                   uint32_t state) {
  std::shared_ptr<MonitorRecordStore> store = monitor.record();
  if (store == nullptr) return;
  bool job_changed = false, status_changed = false;
  uint32_t code = 0;
  JobEndNotice notice;
  bool show = false;
  {
    PrinterJobs& jobs = monitor.jobs();
    std::lock_guard<std::mutex> hold(jobs.lock);
    auto job = std::find_if(jobs.tracked.begin(), jobs.tracked.end(),
                            [&](const TrackedJob& t) { return t.entry.job_id == job_id; });
    // An event for a job not in the tracked list is ignored and posts nothing.
    if (job == jobs.tracked.end()) return;
    bool drop = false;
    const bool locked = store->UpdateWhole([&](ZX_PrinterRecord& r) {
      code = r.status_code;
      SpoolerJobEntry& e = job->entry;
      // fresh holds only the bits this event newly sets. kPaused survives only when it is newly
      // set: a paused job loses it even if the event repeats it.
      const uint32_t fresh = state & ~e.status;
      uint32_t status = state | e.status;
      if (!(fresh & js::kPaused)) status &= ~js::kPaused;
      SetStatus(*job, status, Now());
      // This is set for every tracked job the event reaches, even when SetStatus keeps the status.
      job_changed = true;
      if (fresh & (js::kPrinted | js::kPrintingOnPrinter)) {
        if (fresh & js::kPrintingOnPrinter) {
          SetPrintingJob(r, e.job_id, e.document, sizeof e.document, e.user_name,
                         sizeof e.user_name);
          r.status_flags |= kPrintingOnPrinterFlag;
        }
        if (r.sending_job_id == e.job_id) ClearSendingJob(r);
        status_changed = true;
      }
      if (fresh & (js::kPrinting | js::kRestarted)) {
        SetSendingJob(r, e.job_id, e.document, sizeof e.document, e.user_name, sizeof e.user_name);
        status_changed = true;
      }
      if (fresh & js::kModelBits) {
        const uint32_t bit = (fresh & js::kModelUnknown) ? js::kModelUnknown : js::kModelDiffers;
        const uint32_t count = std::min<uint32_t>(r.spooler_job_count, kMaxSpoolerJobs);
        for (uint32_t i = 0; i < count; ++i)
          if (r.spooler_jobs[i].job_id == e.job_id) r.spooler_jobs[i].status |= bit;
      }
      if (fresh & (js::kDeleted | js::kPrintedOnPrinter | js::kFailed)) {
        if (r.printing_job_id == e.job_id) ClearPrintingJob(r);
        if (r.sending_job_id == e.job_id) ClearSendingJob(r);
        // ends_taken lets each end kind start the popup at most once per job, however often it is
        // reported.
        const uint32_t ends = fresh & (js::kPrintedOnPrinter | js::kFailed) & ~job->ends_taken;
        job->ends_taken |= ends;
        if (ends != 0) {
          show = true;
          notice.message_id = (ends & js::kPrintedOnPrinter) ? kJobPrintedString : kJobFailedString;
          notice.printer = monitor.name();
          notice.server = FieldText(r.server_name);
          notice.port = port != nullptr ? port : "";
          notice.document = FieldText(e.document);
          notice.owner = FieldText(e.user_name);
        }
        // e already carries the merged status here, so a deleted job that printed stays in the
        // list.
        drop = (fresh & js::kDeleted) && !(e.status & js::kPrinted);
        status_changed = true;
      }
    });
    if (!locked) return;
    // The erase comes after UpdateWhole returns because the lambda holds e, a reference into this
    // element.
    if (drop) jobs.tracked.erase(job);
  }
  // The popup and the posts wait until both locks are released.
  if (show) services_.programs->ShowJobEnd(notice);
  if (job_changed) monitor.Post(ZXN_JOB_CHANGED, 0);
  if (status_changed) monitor.Post(ZXN_STATUS_CHANGED, code);
}

}  // namespace zp
