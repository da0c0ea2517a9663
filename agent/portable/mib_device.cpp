/*
 * Watches a network printer through a MIB manager library: it keeps a counted session, polls and
 * receives traps for the printer's status, receives job lines to update job states, and reads the
 * model name for discovery. Replies, traps and job lines arrive through static callbacks whose
 * context is the device pointer. Status replies and traps funnel into StatusReply and
 * StatusUpdate, which share the failure count, the stale flag and the pending-status flag under
 * the device lock. Subscribers together hold one session count from the first subscriber to the
 * last removal, and identity reads on the work queue hold their own. End and the destructor set
 * going_ and the reply event before stopping the queue, so a read that is waiting is released.
 */
#include "agent/portable/mib_device.h"

#include <algorithm>
#include <cstring>

#include "agent/portable/caller_answer.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/queued_requests.h"
#include "base/portable/byte_io.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/status_codes.h"

namespace zp {

namespace {

// Indexed by the poll level, with levels above 5 using the last entry: level 0 polls every 20000
// ms, level 1 every 5000 ms and level 9 every 60000 ms.
constexpr uint32_t kPollIntervals[] = {20000, 5000, 10000, 20000, 40000, 60000};
constexpr uint32_t kUnknownStatusPollMs = 60000;
constexpr uint32_t kJobEnded = kJobPrintedOnPrinter | kJobDeleted;
constexpr uint32_t kClearJobs = 256;

// Gives the value of one hexadecimal digit, or -1 for any other character, which ends a job id.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// An unknown status polls once a minute whatever the level.
uint32_t MibPollInterval(uint32_t level, bool status_known) {
  if (!status_known) return kUnknownStatusPollMs;
  return kPollIntervals[std::min<uint32_t>(level, 5)];
}

// Skips leading blanks and tabs, then reads at most eight hex digits, so the value fits 32 bits,
// stopping at the first non-digit; for example "  1aF3 x" gives 0x1AF3. When no digit follows the
// blanks it fails and leaves *id unchanged.
bool ParseMibJobId(const char* text, size_t length, uint32_t* id) {
  size_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  uint32_t value = 0;
  int digits = 0;
  for (; i < length && digits < 8; ++i, ++digits) {
    const int d = HexDigit(text[i]);
    if (d < 0) break;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  if (digits == 0) return false;
  *id = value;
  return true;
}

// Only the four integer-like tags yield a number, read as little-endian 32 bits from the value's
// bytes; a null value or one shorter than four bytes fails.
bool MibValueNumber(const MibValue* value, uint32_t* number) {
  if (value == nullptr || value->length < 4) return false;
  switch (value->type) {
    case kTagInteger:
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks:
      *number = LoadLe32(ValueBytes(value));
      return true;
    default:
      return false;
  }
}

// The text stops at the first NUL within length, so NUL padding is dropped; a null value or any
// value that is not an octet string gives empty text.
std::string MibValueText(const MibValue* value) {
  if (value == nullptr || value->type != kTagOctetString) return std::string();
  const char* bytes = reinterpret_cast<const char*>(ValueBytes(value));
  return std::string(bytes, std::find(bytes, bytes + value->length, '\0'));
}

// Without an injected event a condition-based one is used; requests_ posts each of its items to
// work_.
QNMibDevice::QNMibDevice(TickClock& clock, QNMibManager* manager, const DeviceAddressPair& address,
                         const char* kind, std::unique_ptr<ReplyEvent> event,
                         std::unique_ptr<DeviceWorkQueue> work, DeviceWorkPool& end_pool)
    : QNNetDevice(clock, address, kind),
      manager_(manager),
      event_(event ? std::move(event) : std::make_unique<ConditionReplyEvent>()),
      snmp_address_(address),
      work_(std::move(work)),
      end_pool_(end_pool),
      requests_(clock, [this](std::function<void()> item) { work_->Post(std::move(item)); }),
      last_status_tick_(clock.Now()) {
  ResetCaches();
}

QNMibDevice::~QNMibDevice() {
  // A read in progress stops waiting for the printer; the queue drops the reads not started
  // (their clients are answered) and waits for the one in progress.
  going_ = true;
  event_->Set();
  work_->Stop();
  // Exchanging to zero means any later reader of session_ sees no session, and the session is
  // closed at most once.
  const uint32_t session = session_.exchange(0);
  if (session != 0 && manager_) manager_->Close(session);
  if (trap_receiver_ && manager_)
    manager_->UnregisterTrapReceiver(&snmp_address_, &QNMibDevice::OnTrap,
                                     reinterpret_cast<uintptr_t>(this));
  if (job_receiver_ && manager_)
    manager_->CloseJobReceiver(&snmp_address_, &QNMibDevice::OnJob,
                               reinterpret_cast<uintptr_t>(this));
  DropTags();
}

// Sets going_ and the event on the caller's thread at once, so a read waiting for a reply stops
// without waiting out its time. The deletion runs on the end pool after the queue has stopped, and
// ended runs after the delete, so ended must not touch the device.
void QNMibDevice::End(std::function<void()> ended) {
  going_ = true;
  event_->Set();
  // The work not started is dropped (its requests answered) and the device deleted on the
  // end pool, never on the caller.
  end_pool_.Post([this, ended = std::move(ended)]() mutable {
    work_->StopThen([this, ended = std::move(ended)] {
      delete this;
      if (ended) ended();
    });
  });
}

int32_t QNMibDevice::GetDeviceInfo(uint8_t* info) {
  FillDeviceInfo(info, DeviceHandle(), kDeviceClassMib, KindText());
  return 0;
}

// The session count is guarded by session_lock_, so a second Open only counts. The first Open asks
// the manager for a session and succeeds only if the call returns zero and gives a nonzero
// session; a failure leaves the count unchanged.
int32_t QNMibDevice::Open() {
  std::lock_guard<std::mutex> hold(session_lock_);
  if (session_.load() != 0) {
    ++open_count_;
    return 0;
  }
  if (manager_ == nullptr) return -1;
  uint32_t session = 0;
  const bool opened = manager_->Open(0, 64, &snmp_address_, &session) == 0 && session != 0;
  if (opened) {
    open_count_ = 1;
    session_ = session;
  }
  // Reached only when no session was open, so the caches are reset on each fresh open, failed ones
  // included.
  ResetCaches();
  return opened ? 0 : kMibReadNoSession;
}

// A Close at count zero does nothing. Only the step from one to zero closes the session, drops the
// tags and clears the pending mark; the mark must be cleared because no reply will now come to
// clear it, and Poll would otherwise never request status again.
int32_t QNMibDevice::Close() {
  std::lock_guard<std::mutex> hold(session_lock_);
  const uint32_t was = open_count_;
  if (open_count_) --open_count_;
  if (was == 1) {
    const uint32_t session = session_.exchange(0);
    // The library drops the session's outstanding requests: no callback comes after this.
    if (session != 0 && manager_) manager_->Close(session);
    DropTags();
    LockDevice();
    status_pending_ = false;
    UnlockDevice();
  }
  return 0;
}

// Each receiver is registered once, as tracked by its flag, with the device pointer as context,
// the same value the removal calls pass.
void QNMibDevice::OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) {
  const uintptr_t self = reinterpret_cast<uintptr_t>(this);
  if (manager_ && !trap_receiver_)
    trap_receiver_ =
        manager_->RegisterTrapReceiver(&snmp_address_, &QNMibDevice::OnTrap, self) == 0;
  if (manager_ && !job_receiver_)
    job_receiver_ = manager_->OpenJobReceiver(&snmp_address_, &QNMibDevice::OnJob, self) == 0;
  // The subscribers together hold one count of the session.
  if (!subscribers_hold_session_) subscribers_hold_session_ = Open() == 0;
  if (!subscribers_hold_session_) {
    // No session could be had (every session of the library is taken, or the address is
    // refused): the printer is not watched. Its subscribers hear the status unknown now,
    // not at the resend a minute later; polls never retry the open, and the next new
    // subscriber tries once more.
    SetStatus(0, 0, 0, true);
    return;
  }
  // Asks for status at once, so new subscribers need not wait for the first poll interval.
  RequestStatus();
}

// Acts only when the last subscriber goes: it releases the subscribers' session count and both
// receivers.
void QNMibDevice::OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) {
  if (count != 0) return;
  if (subscribers_hold_session_) {
    subscribers_hold_session_ = false;
    Close();
  }
  const uintptr_t self = reinterpret_cast<uintptr_t>(this);
  if (trap_receiver_) {
    manager_->UnregisterTrapReceiver(&snmp_address_, &QNMibDevice::OnTrap, self);
    trap_receiver_ = false;
  }
  if (job_receiver_) {
    manager_->CloseJobReceiver(&snmp_address_, &QNMibDevice::OnJob, self);
    job_receiver_ = false;
  }
}

// Marks a status read pending before sending, so Poll does not send a second one; a failed Get
// clears the mark because no reply will come. Returns -1 when there is no session.
int32_t QNMibDevice::RequestStatus() {
  const uint32_t session = session_.load();
  if (session == 0 || manager_ == nullptr) return -1;
  static const MibObjectHandle kStatusObjects[] = {kMibStatusCode, kMibErrorCode,
                                                   kMibOnlineState};
  LockDevice();
  status_pending_ = true;
  UnlockDevice();
  const int32_t r = manager_->Get(session, kMibDeviceCommunity, 3, kStatusObjects,
                                  &QNMibDevice::OnStatusReply, reinterpret_cast<uintptr_t>(this));
  if (r != 0) {
    LockDevice();
    status_pending_ = false;
    UnlockDevice();
  }
  return r;
}

// A status read is due when none is pending and the interval for this level has passed since the
// last good status; for example, with a known status at level 2 it is due 10000 ms after the last
// update.
void QNMibDevice::Poll(uint32_t level) {
  // An end on the end pool that no worker could be started for gets another try at each
  // tick.
  end_pool_.RetryStart();
  QNNetDevice::Poll(level);
  if (session_.load() == 0 || SubscriberCount() == 0) return;
  const bool known = StoredStatus().status != 0;
  LockDevice();
  const bool due = !status_pending_ &&
                   TickDifference(Clock().Now(), last_status_tick_) >=
                       static_cast<int32_t>(MibPollInterval(level, known));
  UnlockDevice();
  if (due) RequestStatus();
}

void QNMibDevice::OnStatusReply(const DeviceAddressPair* from, uint32_t session, int32_t result,
                                uint16_t community, uint16_t count, MibVarEntry* entries,
                                uintptr_t context) {
  reinterpret_cast<QNMibDevice*>(context)->StatusReply(result, count, entries);
}

// Serves both the status Get and the model Get, which share this callback. A model entry stores
// the model (empty on error), marks it known and wakes the identity read. On other entries a
// timed-out result marks a failure; otherwise the status, error and online state are read. A
// status at or above kMibOfflineStatus forces the offline state, and an online state of 3 or 4
// counts only when no state is set yet.
void QNMibDevice::StatusReply(int32_t result, uint16_t count, const MibVarEntry* entries) {
  uint32_t status = 0, error = 0, state = 0;
  bool failed = false, status_entry = false;
  for (uint16_t i = 0; i < count && entries; ++i) {
    const MibVarEntry& e = entries[i];
    uint32_t n = 0;
    if (e.handle == kMibModelName) {
      const std::string model = result == 0 ? MibValueText(e.value) : std::string();
      LockDevice();
      model_name_ = model.substr(0, 31);
      model_known_ = true;
      UnlockDevice();
      event_->Set();
      continue;
    }
    status_entry = true;
    if (result == kMibResultTimedOut) {
      failed = true;
      continue;
    }
    if (result != 0 || !MibValueNumber(e.value, &n)) continue;
    if (e.handle == kMibStatusCode) {
      status = n & 0xFFFF;
      if (status >= kMibOfflineStatus) state = kOnlineStateOffline;
    } else if (e.handle == kMibErrorCode) {
      error = n & 0xFFFF;
    } else if (e.handle == kMibOnlineState && (n == 3 || n == 4) && state == 0) {
      state = n;
    }
  }
  // A reply carrying only the model leaves the pending status read alone.
  if (!status_entry) return;
  LockDevice();
  status_pending_ = false;
  UnlockDevice();
  // A good status needs both a state and a status, and a time-out counts as a failure; any other
  // incomplete reply only clears the pending mark.
  if (state != 0 && status != 0)
    StatusUpdate(status, error, state);
  else if (failed)
    StatusUpdate(0, 0, 0);
}

// Handles three cases. With a state, the status is stored, the poll timer restarts and the failure
// count resets. A status without a state, as from a trap lacking the online row, asks for a full
// read. With neither, a failure is counted.
void QNMibDevice::StatusUpdate(uint32_t status, uint32_t error, uint32_t state) {
  if (state != 0) {
    LockDevice();
    last_status_tick_ = Clock().Now();
    failures_ = 0;
    UnlockDevice();
    SetStatus(error, status, MapStatusCode(status, state), false);
    if (status == 10002 || status == 10030 || status == 10031) UpdateJobStatus(0, kClearJobs);
    return;
  }
  if (status != 0) {
    LockDevice();
    failures_ = 0;
    UnlockDevice();
    RequestStatus();
    return;
  }
  LockDevice();
  // Every third failure in a row marks the device stale and reports the status unknown: failures 1
  // and 2 do nothing, failure 3 reports.
  const bool third = ++failures_ % 3 == 0;
  if (third) stale_ = true;
  UnlockDevice();
  if (third) SetStatus(0, 0, 0, false);
}

void QNMibDevice::OnTrap(const DeviceAddressPair* from, int32_t status, uint16_t community,
                         MibObjectHandle enterprise, int32_t generic, int32_t specific,
                         uint32_t time_stamp, uint16_t count, MibRowEntry* rows,
                         uintptr_t context) {
  auto* self = reinterpret_cast<QNMibDevice*>(context);
  // A trap whose community is not in the library's table comes with a negative status; a
  // trap from another address has no business here either (the manager matches it).
  if (status < 0 || !SameMibSender(self->snmp_address_, from)) return;
  // Generic traps 0 to 3 mark the device stale and count as one failure; only generic 6 carries
  // status rows, and a trap without a status row is ignored.
  if (generic >= 0 && generic <= 3) {
    self->MarkStale();
    self->StatusUpdate(0, 0, 0);
    return;
  }
  if (generic != 6) return;
  uint32_t code = 0, error = 0, state = 0;
  bool found = false;
  for (uint16_t i = 0; i < count && rows; ++i) {
    uint32_t n = 0;
    if (!MibValueNumber(rows[i].value, &n)) continue;
    if (rows[i].handle == kMibOnlineState && (n == 3 || n == 4)) {
      if (state == 0) state = n;
    } else if (rows[i].handle == kMibStatusCode) {
      code = n & 0xFFFF;
      found = true;
      if (code >= kMibOfflineStatus) state = kOnlineStateOffline;
    } else if (rows[i].handle == kMibErrorCode) {
      error = n & 0xFFFF;
    }
  }
  if (found) self->StatusUpdate(code, error, state);
}

// Each job line's leading hex id updates that job: it is printing while not_end is nonzero,
// otherwise ended. Lines without an id are skipped.
void QNMibDevice::OnJob(const DeviceAddressPair* from, uint16_t count, uint32_t not_end,
                        MibVarEntry* entries, uintptr_t context) {
  auto* self = reinterpret_cast<QNMibDevice*>(context);
  if (!SameMibSender(self->snmp_address_, from)) return;
  for (uint16_t i = 0; i < count && entries; ++i) {
    if (entries[i].handle != kMibJobLine) continue;
    const std::string line = MibValueText(entries[i].value);
    uint32_t job = 0;
    if (!ParseMibJobId(line.data(), line.size(), &job)) continue;
    self->UpdateJobStatus(job, not_end ? kJobPrintingOnPrinter : kJobEnded);
  }
}

void QNMibDevice::MarkStale() {
  LockDevice();
  stale_ = true;
  UnlockDevice();
}

// Reads and clears the flag together under the lock, so one stale mark resets the caches once.
bool QNMibDevice::TakeStale() {
  LockDevice();
  const bool stale = stale_;
  stale_ = false;
  UnlockDevice();
  return stale;
}

uint32_t QNMibDevice::FailureCount() {
  LockDevice();
  const uint32_t n = failures_;
  UnlockDevice();
  return n;
}

std::string QNMibDevice::CachedModelName() {
  LockDevice();
  std::string model = model_name_;
  UnlockDevice();
  return model;
}

// Runs on the work queue. A stale mark resets the caches first, so the model is read again. The
// model is requested only when it is unknown, and the output carries whatever model is cached,
// possibly empty.
int32_t QNMibDevice::GetDeviceIdentity(DiscoveredDevice* out) {
  if (TakeStale()) ResetCaches();
  // The read holds the session until it ends, whoever else closes it meanwhile.
  if (Open() != 0) return kMibReadNoSession;
  const uint32_t session = session_.load();
  LockDevice();
  const bool known = model_known_;
  UnlockDevice();
  if (!known && manager_) {
    // Cleared before the Get, so only a later Set ends a wait early.
    event_->Reset();
    const MibObjectHandle model = kMibModelName;
    if (manager_->Get(session, kMibDeviceCommunity, 1, &model, &QNMibDevice::OnStatusReply,
                      reinterpret_cast<uintptr_t>(this)) == 0) {
      const uint32_t start = Clock().Now();
      // Rechecks the model flag after each wake, including one from End, and waits only for the
      // time left: after 300 ms spent, the next wait is kMibReplyWaitMs minus 300.
      for (;;) {
        LockDevice();
        const bool done = model_known_;
        UnlockDevice();
        const int32_t spent = TickDifference(Clock().Now(), start);
        // The device going ends the wait, as it ends a property read's.
        if (done || going_ || spent >= static_cast<int32_t>(kMibReplyWaitMs)) break;
        event_->Wait(kMibReplyWaitMs - static_cast<uint32_t>(spent));
        event_->Reset();
      }
    }
  }
  // The output is zeroed first, so any bytes the copies below leave unwritten are zero.
  std::memset(out, 0, sizeof(*out));
  StoreDeviceAddressPair(Address(), out->address);
  const std::string name = CachedModelName();
  CopyTextCut(out->model, sizeof(out->model), name.c_str());
  CopyTextCut(out->kind, sizeof(out->kind), KindText());
  // Releases the count taken by Open above; the session stays open if subscribers or another read
  // still hold it.
  Close();
  return 0;
}

// The item captures record, so the record outlives a caller that gave up waiting.
void QNMibDevice::ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                               std::function<void(int32_t result)> done) {
  // The device's end (End or the destructor) releases a read waiting for the printer before
  // it stops the queue: an item that starts in between finds the device going and reads
  // nothing.
  work_->Post(WorkWithCallerAnswer(
      [this, record] { return going_ ? kAgentNotAvailable : GetDeviceIdentity(record.get()); },
      std::move(done)));
}

}  // namespace zp
