/*
 * Implements the shared device behaviour: the base QNDevice relays events and answers every
 * forwarded request with -1, while QNNetDevice keeps the status words, job map and model name
 * under its device lock. Job updates go through MergeJobState, which may flip the printing status
 * bit and so call SetStatus; both release the lock before notifying subscribers. Poll resends the
 * stored status through a forced SetStatus.
 */
#include "agent/portable/device.h"

#include <cstring>

#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/status_codes.h"
#include "contracts/portable/property_codec.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/property_ids.h"

namespace zp {

// The caller must supply at least 240 bytes; the kind text takes at most 200 bytes at offset 8,
// including its terminator.
void FillDeviceInfo(uint8_t* info, uint32_t handle, uint32_t device_class, const char* kind) {
  std::memset(info, 0, 240);
  StoreLe32(info, handle);
  StoreLe32(info + 4, device_class);
  CopyTextCut(reinterpret_cast<char*>(info + 8), 200, kind ? kind : "");
}

// --- QNDevice --------------------------------------------------------------------------

int QNDevice::Notify(QNSubscriberList* list, uint32_t event, const char* text, uint32_t param,
                     uint32_t result, uint32_t list_count, const PropertyList* lists) {
  // The list the event came from is ignored; the event always counts as delivered.
  QNSubscriberList::Notify(event, text, param, result, list_count, lists);
  return 0;
}

// Only another object-kind sink is compared, by handle; the cast relies on that kind check.
bool QNDevice::IsSame(const QNEventSink& other) const {
  return other.Kind() == SinkKind::kObject &&
         static_cast<const QNDevice&>(other).handle_ == handle_;
}

bool QNDevice::IsLess(const QNEventSink& other) const {
  return other.Kind() == SinkKind::kObject && handle_ < static_cast<const QNDevice&>(other).handle_;
}

int32_t QNDevice::GetPrinter(OwnedReply& reply) { return Unsupported(reply); }
int32_t QNDevice::SetPrinter(OwnedReply& reply) { return Unsupported(reply); }
int32_t QNDevice::GetPrinterData(OwnedReply& reply) { return Unsupported(reply); }
int32_t QNDevice::SetPrinterData(OwnedReply& reply) { return Unsupported(reply); }
int32_t QNDevice::EnumJobs(OwnedReply& reply) { return Unsupported(reply); }
int32_t QNDevice::GetJob(OwnedReply& reply) { return Unsupported(reply); }
int32_t QNDevice::SetJob(OwnedReply& reply) { return Unsupported(reply); }

// Returns 0 because the reply has already been completed here.
int32_t QNDevice::Unsupported(OwnedReply& reply) {
  reply->CompleteWithError(-1, handle_);
  return 0;
}

// The request's code selects a member function, called on this object; an unknown code leaves the
// reply with the caller.
int32_t QNDevice::CarryOut(OwnedReply& reply) {
  const ForwardedRequest* request = FindForwardedRequest(reply->Request()->header.code);
  return request ? (this->*request->operation)(reply) : kAgentUnknownCode;
}

// --- QNNetDevice -----------------------------------------------------------------------

QNNetDevice::QNNetDevice(TickClock& clock, const DeviceAddressPair& address, const char* kind,
                         std::unique_ptr<AgentLock> device_lock,
                         std::unique_ptr<AgentLock> list_lock)
    : QNDevice(clock, std::move(list_lock)),
      device_lock_(std::move(device_lock)),
      address_(address),
      last_status_tick_(clock.Now()) {
  CopyTextCut(kind_, sizeof(kind_), kind ? kind : "");
}

void QNNetDevice::SetModelName(const char* model) {
  AgentLockHold hold(*device_lock_);
  CopyTextCut(model_, sizeof(model_), model ? model : "");
}

std::string QNNetDevice::ModelName() {
  AgentLockHold hold(*device_lock_);
  return model_;
}

QNNetDevice::StatusWords QNNetDevice::StoredStatus() {
  AgentLockHold hold(*device_lock_);
  return {status_, error_, flags_};
}

size_t QNNetDevice::JobCount() {
  AgentLockHold hold(*device_lock_);
  return jobs_.size();
}

void QNNetDevice::RequestStatusResend() {
  AgentLockHold hold(*device_lock_);
  resend_ = 1;
}

// Only the pointer is kept, so the table must outlive the device; the result is always 1.
int QNNetDevice::SetOperationTable(const DeviceOperationRow* table) {
  operations_ = table;
  return 1;
}

// Rows are walked until one with count 0 and the first matching id wins; once a table is set, *out
// is zeroed even when nothing matches.
bool QNNetDevice::FindDeviceOperation(uint32_t id, DeviceOperation* out) const {
  if (operations_ == nullptr) return false;
  *out = DeviceOperation{};
  for (const DeviceOperationRow* row = operations_; row->count != 0; ++row) {
    for (uint32_t i = 0; i < row->count; ++i) {
      if (row->entries[i].id != id) continue;
      *out = DeviceOperation{row->entries[i].name, row->read, row->write, row->entries[i].flag};
      return true;
    }
  }
  return false;
}

void QNNetDevice::SetStatus(uint32_t error, uint32_t status, uint32_t flags, bool force) {
  {
    // Compared and stored in one step, so that two threads reporting at once cannot both
    // pass the comparison with one stored value.
    AgentLockHold hold(*device_lock_);
    // The printing bit belongs to the job bookkeeping, so an unforced report keeps the stored one:
    // with printing stored, a report of offline stores offline|printing; a report of 0 flags
    // clears everything.
    if (flags != 0 && !force) flags |= flags_ & kStatusPrinting;
    // An unchanged, unforced report notifies nobody.
    if (!force && status == status_ && error == error_ && flags == flags_) return;
    status_ = status;
    error_ = error;
    flags_ = flags;
  }
  // Only the offline bit of the flags is reported, as an online state.
  PropertyValue values[] = {
      AgentNumberValue(status), AgentNumberValue(error),
      AgentNumberValue((flags & kStatusOffline) ? kOnlineStateOffline : kOnlineStateOnline)};
  PropertyList lists[] = {{prop::kStatusCode, 0, 1, &values[0]},
                          {prop::kErrorCount, 0, 1, &values[1]},
                          {prop::kOnlineState, 0, 1, &values[2]}};
  QNSubscriberList::Notify(kEventStatus, nullptr, 0, flags, 3, lists);
  AgentLockHold hold(*device_lock_);
  // Set after notifying, so Poll's age check counts from the last status actually sent.
  last_status_tick_ = Clock().Now();
}

uint32_t QNNetDevice::MergeJobState(uint32_t job, uint32_t state) {
  // A failed job is treated as deleted, so it leaves the job map.
  if (state & kJobFailed) state |= kJobDeleted;
  StatusWords stored;
  bool printing;
  // Job 0 marked deleted stands for every job: the map is emptied and any printing bit is cleared
  // with a forced report.
  if (job == 0 && (state & kJobDeleted)) {
    {
      AgentLockHold hold(*device_lock_);
      jobs_.clear();
      stored = {status_, error_, flags_};
    }
    if (stored.flags & kStatusPrinting)
      SetStatus(stored.error, stored.status, stored.flags & ~kStatusPrinting, true);
    return state;
  }
  {
    AgentLockHold hold(*device_lock_);
    auto it = jobs_.find(job);
    if (it == jobs_.end()) {
      // A job first heard of as deleted is not kept: nothing would ever remove it, and a
      // service that runs for months would collect every such job.
      if (!(state & kJobDeleted)) jobs_.emplace(job, state);
    } else if (state & kJobDeleted) {
      jobs_.erase(it);
    } else {
      // A later stage clears the earlier ones it replaces; the first rule that applies
      // wins, and the printed-on-the-printer rule does not apply to a job being deleted.
      constexpr uint32_t kBeforeReady = kJobLeftSpooler | kJobArrivedAtPrinter;
      constexpr uint32_t kBeforePrinting = kBeforeReady | kJobReadyOnPrinter;
      uint32_t stored_state = it->second;
      // Example: stored LeftSpooler|ArrivedAtPrinter and new PrintingOnPrinter clears both earlier
      // stages, leaving PrintingOnPrinter as the merged state.
      if ((state & kJobPrintedOnPrinter) && !(stored_state & kJobDeleting))
        stored_state &= ~(kBeforePrinting | kJobPrintingOnPrinter);
      else if (state & kJobPrintingOnPrinter)
        stored_state &= ~kBeforePrinting;
      else if (state & kJobReadyOnPrinter)
        stored_state &= ~kBeforeReady;
      else if (state & kJobArrivedAtPrinter)
        stored_state &= ~kJobLeftSpooler;
      else if (state & kJobPrinted)
        stored_state &= ~kJobPrinting;
      state |= stored_state;
      it->second = state;
    }
    printing = false;
    // The device counts as printing while any job in the map is printing on the printer.
    for (const auto& entry : jobs_)
      if (entry.second & kJobPrintingOnPrinter) printing = true;
    stored = {status_, error_, flags_};
  }
  // The XOR flips the printing bit only when it disagrees with the job map, so the forced report
  // sends the corrected flags.
  if (printing != ((stored.flags & kStatusPrinting) != 0))
    SetStatus(stored.error, stored.status, stored.flags ^ kStatusPrinting, true);
  return state;
}

void QNNetDevice::SetJobStatus(uint32_t job, uint32_t state, uint32_t number,
                               const uint8_t* information) {
  const uint32_t merged = MergeJobState(job, state);
  {
    AgentLockHold hold(*device_lock_);
    // Only an exact repeat of the previous job and merged state is suppressed; an alternation
    // between two jobs notifies every time.
    if (job == last_job_ && merged == last_job_state_) return;
    last_job_ = job;
    last_job_state_ = merged;
  }
  if (number != 0 && information != nullptr) {
    // information is read as exactly 60 bytes, so it must point to at least that many.
    PropertyValue values[] = {AgentNumberValue(number), AgentBytesValue(information, 60)};
    PropertyList list{0, 0, 2, values};
    QNSubscriberList::Notify(kEventJobs, nullptr, job, merged, 1, &list);
  } else {
    QNSubscriberList::Notify(kEventJobs, nullptr, job, merged, 0, nullptr);
  }
}

void QNNetDevice::Poll(uint32_t level) {
  // Without subscribers the status is forgotten, so the next report compares against zeros and is
  // sent.
  if (SubscriberCount() == 0) {
    AgentLockHold hold(*device_lock_);
    status_ = error_ = flags_ = 0;
    return;
  }
  StatusWords stored;
  {
    AgentLockHold hold(*device_lock_);
    // A resend request counts only once a status is known; resend_ stays set until a resend
    // happens.
    const bool asked = resend_ != 0 && status_ != 0;
    const bool old = Clock().Now() - last_status_tick_ > kStatusResendMs;
    if (!asked && !old) return;
    resend_ = 0;
    stored = {status_, error_, flags_};
  }
  // Forced, because the stored values would otherwise match and be suppressed.
  SetStatus(stored.error, stored.status, stored.flags, true);
}

}  // namespace zp
