// The control-protocol device's mirror of the printer's own job list: refreshes, job
// events, and the job requests (enumerate, get, cancel).
#include <algorithm>
#include <cstring>

#include "agent/portable/dqtp_device.h"
#include "agent/portable/pending_reply.h"
#include "base/portable/byte_io.h"
#include "base/portable/text_routines.h"

namespace zp {

namespace {

struct JobEvent {
  uint32_t job;
  uint32_t state;
};

DqtpJobEntry* FindJob(std::vector<DqtpJobEntry>& jobs, uint32_t job) {
  for (DqtpJobEntry& e : jobs)
    if (e.id == job) return &e;
  return nullptr;
}

}  // namespace

int32_t QNDqtpDevice::RefreshJobs() {
  if (!library_.loaded || !IsBound()) return -1;
  dqtp::DqtpListObjectAttributesRequest request{0, list_size_, 1, kDqtpJobClass,
                                                kDqtpJobAttributeCount, kDqtpJobAttributes};
  dqtp::DqtpObjectAttributeReply reply{};
  uint16_t r = library_.functions.list_object_attributes(EndPoint(), &target_, &request, &reply);
  if (r == dqtp::kResultDisconnected) {
    FreeDqtpReply(library_, reply.block);
    if (!ReconnectForRetry()) return -1460;
    reply = {};
    r = library_.functions.list_object_attributes(EndPoint(), &target_, &request, &reply);
    if (r == dqtp::kResultDisconnected) SetReconnectFlag();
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
    if (reply.count == 0 || reply.entries == nullptr) {
      jobs_.clear();
      events.push_back({0, kJobDeleted});
    } else {
      // One seen mark per list position, without the 32-position limit of a word mask.
      std::vector<bool> seen(jobs_.size(), false);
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
  FreeDqtpReply(library_, reply.block);
  for (const JobEvent& e : events) UpdateJobStatus(e.job, e.state);
  return 0;
}

bool QNDqtpDevice::FetchJobEntry(uint32_t job, bool need_position, bool may_reconnect,
                                 DqtpJobEntry* out, int32_t* error) {
  if (!library_.loaded) {
    *error = -1154;
    return false;
  }
  dqtp::DqtpListAttributesRequest request{0, 0, 1, job, kDqtpJobAttributeCount, kDqtpJobAttributes};
  dqtp::DqtpAttributeListReply reply{};
  uint16_t r = library_.functions.list_attributes(EndPoint(), &target_, &request, &reply);
  if (r == dqtp::kResultTimeout || r == dqtp::kResultDisconnected) {
    FreeDqtpReply(library_, reply.block);
    // A callback thread cannot unbind (the library waits for it): it leaves the reconnect
    // to the next poll.
    if (!may_reconnect) {
      if (r == dqtp::kResultDisconnected) SetReconnectFlag();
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
  out->id = job;
  for (uint16_t i = 0; reply.entries && i < reply.count; ++i)
    StoreDqtpJobAttribute(out, reply.entries[i].attribute, reply.entries[i].value);
  FreeDqtpReply(library_, reply.block);
  if (need_position) {
    dqtp::DqtpListObjectsRequest objects{0, list_size_, 1, kDqtpJobClass, 0};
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
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                             [job](const DqtpJobEntry& e) { return e.id == job; }),
              jobs_.end());
}

void QNDqtpDevice::OnJobStateEvent(uint32_t job, uint8_t state_byte, size_t entry_count) {
  bool known;
  uint32_t stored = 0;
  {
    std::lock_guard<std::mutex> hold(job_lock_);
    const DqtpJobEntry* e = FindJob(jobs_, job);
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
  if (known) {
    std::lock_guard<std::mutex> hold(job_lock_);
    if (DqtpJobEntry* e = FindJob(jobs_, job)) e->state = state;
  } else {
    // Fetched without the job lock held; entered unless a refresh entered it meanwhile.
    DqtpJobEntry fresh;
    int32_t error = 0;
    if (!FetchJobEntry(job, false, false, &fresh, &error)) return;
    fresh.state = state;
    CopyTextCut(fresh.address, sizeof fresh.address, job_address_);
    std::lock_guard<std::mutex> hold(job_lock_);
    if (DqtpJobEntry* e = FindJob(jobs_, job)) {
      e->state = state;
    } else {
      fresh.position = static_cast<uint32_t>(jobs_.size());
      jobs_.push_back(fresh);
    }
  }
  UpdateJobStatus(job, state);
}

int32_t QNDqtpDevice::OpenWithJobs(bool* opened) {
  if (const int32_t r = OpenForRequest(opened)) return r;
  if (!*opened) return 0;
  if (const int32_t r = RefreshJobs()) {
    Close();
    *opened = false;
    return r;
  }
  return 0;
}

int32_t QNDqtpDevice::EnumJobs(QNPendingReply* reply) {
  return requests_.Take(reply, [this](QNPendingReply* r) { return ListJobs(r); });
}

int32_t QNDqtpDevice::ListJobs(QNPendingReply* reply) {
  const char* text = reply->Request()->Text();
  const uint32_t level = reply->Request()->Level();
  bool opened = false;
  if (const int32_t r = OpenWithJobs(&opened)) return r;
  if (!opened) {
    // Only the states are refreshed here; no job events.
    static const uint16_t kState[] = {27};
    dqtp::DqtpListObjectAttributesRequest request{0, list_size_, 1, kDqtpJobClass, 1, kState};
    dqtp::DqtpObjectAttributeReply answer{};
    if (library_.functions.list_object_attributes(EndPoint(), &target_, &request, &answer) ==
        dqtp::kResultSuccess) {
      std::lock_guard<std::mutex> hold(job_lock_);
      for (uint16_t i = 0; answer.entries && i < answer.count; ++i)
        if (DqtpJobEntry* e = FindJob(jobs_, answer.entries[i].object))
          StoreDqtpJobAttribute(e, answer.entries[i].attribute, answer.entries[i].value);
    }
    FreeDqtpReply(library_, answer.block);
  }
  const size_t size = DqtpJobRecordSize(level);
  const std::string machine = MachineName();
  std::vector<uint8_t> records;
  uint32_t first = 0, count = 0;
  {
    std::lock_guard<std::mutex> hold(job_lock_);
    records.resize(size * jobs_.size() + 1);
    for (const DqtpJobEntry& e : jobs_)
      BuildDqtpJobRecord(e, level, machine.c_str(), text, records.data() + size * count++);
    if (!jobs_.empty()) first = jobs_.front().id & 0xFFFF;
  }
  reply->CompleteEnumJobs(0, DeviceHandle(), text, first, count, level, records.data());
  if (opened && IsBound()) Close();
  return 0;
}

int32_t QNDqtpDevice::GetJob(QNPendingReply* reply) {
  return requests_.Take(reply, [this](QNPendingReply* r) { return ReadJob(r); });
}

int32_t QNDqtpDevice::ReadJob(QNPendingReply* reply) {
  const char* text = reply->Request()->Text();
  const uint32_t job = reply->Request()->Job();
  const uint32_t level = reply->Request()->Level();
  bool opened = false;
  if (const int32_t r = OpenWithJobs(&opened)) return r;
  std::vector<uint8_t> record(DqtpJobRecordSize(level) + 1);
  int32_t result = 0;
  bool found = false;
  const std::string machine = MachineName();
  {
    std::lock_guard<std::mutex> hold(job_lock_);
    if (const DqtpJobEntry* e = FindJob(jobs_, job)) {
      BuildDqtpJobRecord(*e, level, machine.c_str(), text, record.data());
      found = true;
    }
  }
  if (!found) {
    DqtpJobEntry fetched;
    if (FetchJobEntry(job, level >= 1 && level <= 4, true, &fetched, &result))
      BuildDqtpJobRecord(fetched, level, machine.c_str(), text, record.data());
  }
  reply->CompleteGetJob(result, DeviceHandle(), text, job, level, record.data());
  if (opened && IsBound()) Close();
  return 0;
}

int32_t QNDqtpDevice::SetJob(QNPendingReply* reply) {
  return requests_.Take(reply, [this](QNPendingReply* r) { return ChangeJob(r); });
}

int32_t QNDqtpDevice::ChangeJob(QNPendingReply* reply) {
  constexpr uint32_t kCommandCancel = 3;
  const QNAgentRequest& request = *reply->Request();
  const uint32_t job = request.Job();
  const uint32_t level = request.Level();
  const uint32_t command = request.Command();
  bool opened = false;
  int32_t result = 0;
  if (level == 0 && command == kCommandCancel) {
    if (const int32_t r = OpenForRequest(&opened)) return r;
    uint32_t id = job;
    dqtp::DqtpWordReply answer{};
    const uint16_t r = library_.functions.cancel_job(EndPoint(), &target_, &id, &answer);
    switch (r) {
      case dqtp::kResultSuccess: result = 0; break;
      case 8: RemoveJob(job); result = 0; break;  // the printer no longer has the job
      case dqtp::kResultBadArgument: result = -87; break;
      case dqtp::kResultTimeout: result = -1460; break;
      // The end point was lost: the cancel did not reach the printer.
      case dqtp::kResultDisconnected: SetReconnectFlag(); result = -1460; break;
      default: result = -29; break;
    }
  }
  std::vector<uint8_t> record(DqtpJobRecordSize(level) + 1, 0);
  if (level == 0) StoreLe32(record.data(), job);
  else if (const uint8_t* data = request.JobData())
    std::memcpy(record.data(), data, std::min<size_t>(request.JobDataLength(), record.size() - 1));
  reply->CompleteSetJob(result, DeviceHandle(), request.Text(), job, level, record.data(), command);
  if (opened && IsBound()) Close();
  return 0;
}

}  // namespace zp
