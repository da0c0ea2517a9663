// The control-protocol device's mirror of the printer's own job list: refreshes, job
// events, and the read of one job's entry (the job requests that read the mirror are in
// dqtp_device_requests.cpp).
#include <algorithm>
#include <cstring>

#include "agent/portable/dqtp_device.h"
#include "base/portable/text_routines.h"

namespace zp {

namespace {

// One status change to report through UpdateJobStatus: a job's id and its state. Job 0 with
// kJobDeleted stands for the whole list gone.
struct JobEvent {
  uint32_t job;
  uint32_t state;
};

}  // namespace

// Needs the library loaded and the end point bound, else -1. One list_object_attributes call for
// every job object's attributes. A lost link unbinds and binds once (-1460 when that fails) and
// asks again. A second loss sets the reconnect flag for the next poll and returns DqtpReadError's
// code.
int32_t QNDqtpDevice::RefreshJobs() {
  if (!library_.loaded || !IsBound()) return -1;
  dqtp::DqtpListObjectAttributesRequest request{0, printer_.list_size, 1, kDqtpJobClass,
                                                kDqtpJobAttributeCount, kDqtpJobAttributes};
  dqtp::DqtpObjectAttributeReply reply{};
  uint16_t r = library_.functions.list_object_attributes(EndPoint(), &target_, &request, &reply);
  if (DqtpLinkLost(r)) {
    FreeDqtpReply(library_, reply.block);
    if (!ReconnectForRetry()) return -1460;
    reply = {};
    r = library_.functions.list_object_attributes(EndPoint(), &target_, &request, &reply);
    if (DqtpLinkLost(r)) SetReconnectFlag();
  }
  if (r != dqtp::kResultSuccess) {
    FreeDqtpReply(library_, reply.block);
    return DqtpReadError(r);
  }
  NoteAnswer();
  // The events are collected under the job lock and reported after it is released.
  std::vector<JobEvent> events;
  {
    std::lock_guard<std::mutex> hold(job_lock_);
    // An empty answer empties the mirror and reports the single job 0 event instead of one per
    // job.
    if (reply.count == 0 || reply.entries == nullptr) {
      jobs_.clear();
      events.push_back({0, kJobDeleted});
    } else {
      // One seen mark per list position, without the 32-position limit of a word mask.
      std::vector<bool> seen(jobs_.size(), false);
      // Each reply entry carries one attribute of one object, so a job appears once per attribute.
      // A job met for the first time is appended with a seen mark of its own, so seen's indices
      // keep matching jobs_. Example: mirror {5, 7}, reply entries for 7 and 9 gives seen {false,
      // true, true}.
      for (uint16_t i = 0; i < reply.count; ++i) {
        const dqtp::DqtpObjectAttributeEntry& a = reply.entries[i];
        auto it = std::find_if(jobs_.begin(), jobs_.end(),
                               [&](const DqtpJobEntry& e) { return e.id == a.object; });
        if (it == jobs_.end()) {
          DqtpJobEntry fresh;
          fresh.id = a.object;
          jobs_.push_back(fresh);
          seen.push_back(false);
          it = jobs_.end() - 1;
        }
        seen[static_cast<size_t>(it - jobs_.begin())] = true;
        StoreDqtpJobAttribute(&*it, a.attribute, a.value);
      }
      // Continuing the example, kept becomes {7 at position 0, 9 at position 1}, and the events
      // are 5 deleted, then 7 and 9 with their stored states. Positions count from 0 in the
      // mirror's order.
      std::vector<DqtpJobEntry> kept;
      for (size_t i = 0; i < jobs_.size(); ++i) {
        if (seen[i]) {
          events.push_back({jobs_[i].id, jobs_[i].state});
          kept.push_back(jobs_[i]);
          kept.back().position = static_cast<uint32_t>(kept.size() - 1);
        } else {
          events.push_back({jobs_[i].id, kJobDeleted});
        }
      }
      jobs_.swap(kept);
    }
  }
  // Freed once the loop has stored every attribute; UpdateJobStatus then runs with no lock held.
  FreeDqtpReply(library_, reply.block);
  for (const JobEvent& e : events) UpdateJobStatus(e.job, e.state);
  return 0;
}

// Unlike RefreshJobs, a time-out is also answered by one reconnect and retry, when the caller may
// reconnect. A failed retry maps bad argument to -87, time-out or disconnect to -1460, and
// anything else to -29. A first failure of another kind gives -6, -87 or -30.
bool QNDqtpDevice::FetchJobEntry(uint32_t job, bool need_position, bool may_reconnect,
                                 DqtpJobEntry* out, int32_t* error) {
  if (!library_.loaded) {
    *error = -1154;
    return false;
  }
  dqtp::DqtpListAttributesRequest request{0, 0, 1, job, kDqtpJobAttributeCount, kDqtpJobAttributes};
  dqtp::DqtpAttributeListReply reply{};
  uint16_t r = library_.functions.list_attributes(EndPoint(), &target_, &request, &reply);
  if (r == dqtp::kResultTimeout || DqtpLinkLost(r)) {
    FreeDqtpReply(library_, reply.block);
    // A callback thread cannot unbind (the library waits for it): it leaves the reconnect
    // to the next poll.
    if (!may_reconnect) {
      // Only a lost link flags the reconnect; a time-out on a callback thread simply fails.
      if (DqtpLinkLost(r)) SetReconnectFlag();
      *error = -1460;
      return false;
    }
    if (!ReconnectForRetry()) {
      *error = -1460;
      return false;
    }
    reply = {};
    r = library_.functions.list_attributes(EndPoint(), &target_, &request, &reply);
    if (r != dqtp::kResultSuccess) {
      FreeDqtpReply(library_, reply.block);
      *error = r == dqtp::kResultBadArgument ? -87
               : (r == dqtp::kResultTimeout || r == dqtp::kResultDisconnected) ? -1460
                                                                             : -29;
      return false;
    }
  } else if (r != dqtp::kResultSuccess) {
    FreeDqtpReply(library_, reply.block);
    *error = r == 8 ? -6 : r == dqtp::kResultBadArgument ? -87 : -30;
    return false;
  }
  *out = DqtpJobEntry{};
  // The entry starts from DqtpJobEntry's defaults, so attributes the reply lacks keep them.
  out->id = job;
  for (uint16_t i = 0; reply.entries && i < reply.count; ++i)
    StoreDqtpJobAttribute(out, reply.entries[i].attribute, reply.entries[i].value);
  FreeDqtpReply(library_, reply.block);
  // The position is the job's place in the printer's object list, counted from 1. A failed list
  // call or a job not in the list leaves the default, and the read still succeeds.
  if (need_position) {
    dqtp::DqtpListObjectsRequest objects{0, printer_.list_size, 1, kDqtpJobClass, 0};
    dqtp::DqtpObjectListReply list{};
    if (library_.functions.list_objects(EndPoint(), &target_, &objects, &list) ==
        dqtp::kResultSuccess) {
      for (uint16_t i = 0; list.objects && i < list.count; ++i)
        if (list.objects[i] == job) {
          out->position = i + 1u;
          break;
        }
    }
    FreeDqtpReply(library_, list.block);
  }
  return true;
}

void QNDqtpDevice::RemoveJob(uint32_t job) {
  std::lock_guard<std::mutex> hold(job_lock_);
  // Drops every entry carrying the id, if any.
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                             [job](const DqtpJobEntry& e) { return e.id == job; }),
              jobs_.end());
}

// Runs on the library's callback thread. It maps the event's state byte to a job state: an end
// report for a job not mirrored is ignored. An end after a deleting state counts as deleted. A
// deleting report with more than one entry counts as deleted. An unknown byte gives state 0.
void QNDqtpDevice::OnJobStateEvent(uint32_t job, uint8_t state_byte, size_t entry_count) {
  bool known;
  uint32_t stored = 0;
  {
    std::lock_guard<std::mutex> hold(job_lock_);
    const DqtpJobEntry* e = FindDqtpJob(jobs_, job);
    known = e != nullptr;
    if (e) stored = e->state;
  }
  uint32_t state;
  switch (state_byte) {
    case kDqtpJobLeftHost: state = kJobLeftSpooler; break;
    case kDqtpJobArrived: state = kJobArrivedAtPrinter; break;
    case kDqtpJobReady: state = kJobReadyOnPrinter; break;
    case kDqtpJobPrinting: state = kJobPrintingOnPrinter; break;
    case kDqtpJobEnded:
      if (!known) return;
      state = stored == kJobDeleting ? kJobDeleted : kJobPrintedOnPrinter;
      break;
    case kDqtpJobFurtherStage: state = kJobPrinterError; break;
    case kDqtpJobDeleting: state = entry_count > 1 ? kJobDeleted : kJobDeleting; break;
    case kDqtpJobCancelling: state = kJobDeleting; break;
    default: state = 0; break;
  }
  if (state & kJobDeleted) {
    RemoveJob(job);
    UpdateJobStatus(job, kJobDeleted);
    return;
  }
  // Looked up again because the lock was let go. If a refresh removed the job meanwhile, only the
  // status report follows.
  if (known) {
    std::lock_guard<std::mutex> hold(job_lock_);
    if (DqtpJobEntry* e = FindDqtpJob(jobs_, job)) e->state = state;
  } else {
    // Fetched without the job lock held; entered unless a refresh entered it meanwhile.
    DqtpJobEntry fresh;
    int32_t error = 0;
    // may_reconnect is false because this thread cannot unbind. A failed read drops the event
    // without a report.
    if (!FetchJobEntry(job, false, false, &fresh, &error)) return;
    fresh.state = state;
    CopyTextCut(fresh.address, sizeof fresh.address, printer_.job_address);
    std::lock_guard<std::mutex> hold(job_lock_);
    if (DqtpJobEntry* e = FindDqtpJob(jobs_, job)) {
      e->state = state;
    } else {
      // Appended at the end, its position counted from 0 as a refresh numbers them.
      fresh.position = static_cast<uint32_t>(jobs_.size());
      jobs_.push_back(fresh);
    }
  }
  UpdateJobStatus(job, state);
}

}  // namespace zp
