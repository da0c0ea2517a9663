#include "agent/portable/dqtp_device.h"

#include <cstring>

#include "agent/portable/dqtp_operation_table.h"
#include "base/portable/error_numbers.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/dqtp_address.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/status_codes.h"

namespace zp {

uint32_t DqtpPollInterval(uint32_t level) {
  static const uint32_t kIntervals[] = {30000, 10000, 20000, 30000, 60000, 90000};
  constexpr uint32_t kRows = sizeof(kIntervals) / sizeof(kIntervals[0]);
  return kIntervals[level < kRows ? level : kRows - 1];
}

namespace {

constexpr uint32_t kFreshAnswerMs = 60000;

bool ClearsAllJobs(uint32_t status_code) {
  return status_code == 10002 || status_code == 10030 || status_code == 10031;
}

void CopyAnswerText(char* out, size_t size, const dqtp::DqtpOctets* octets) {
  if (octets == nullptr || octets->length == 0 || octets->bytes == nullptr) {
    CopyTextCut(out, size, "?");
    return;
  }
  const size_t n = octets->length < size ? octets->length : size - 1;
  std::memcpy(out, octets->bytes, n);
  out[n] = 0;
}

}  // namespace

bool QNDqtpDevice::NameUnknown(const char* name) {
  return name[0] == 0 || std::strcmp(name, "?") == 0;
}

QNDqtpDevice::QNDqtpDevice(TickClock& clock, const DqtpLibrary& library,
                           const DeviceAddressPair& a, const char* kind,
                           std::unique_ptr<DeviceWorkQueue> work, DeviceWorkPool& end_pool,
                           std::unique_ptr<AgentLock> device_lock,
                           std::unique_ptr<AgentLock> list_lock)
    : QNNetDevice(clock, a, kind, std::move(device_lock), std::move(list_lock)),
      library_(library),
      work_(std::move(work)),
      end_pool_(end_pool),
      requests_(clock, [this](std::function<void()> item) { PostLinkWork(std::move(item)); }),
      last_answer_(clock.Now()),
      printer_(DqtpPrinterAddressOf(a)),
      registration_(library, target_, EventCallback, reinterpret_cast<uintptr_t>(this)),
      address_wait_(library.owners, printer_.address, this,
                    {[this](std::function<void()> item) { work_->Post(std::move(item)); },
                     [this](std::function<void()>& item) {
                       std::lock_guard<std::mutex> hold(link_work_);
                       item();
                     },
                     [this] { return !IsBound() && CalledOff() == 0; },
                     [this] { return Clock().Now(); }}),
      release_(std::make_shared<PortRelease>(library.owners, printer_.address)) {
  SetOperationTable(DqtpOperationTable());
  release_->device = this;
}

QNDqtpDevice::~QNDqtpDevice() {
  // Deleted directly (not through End): the work is called off as End does, then the queue
  // drops what has not started and waits for the item in progress, which gives up at its
  // next step; a bind it was in gives its end point up when it returns.
  stopping_ = true;
  {
    // A release's close in progress is waited for; one still to come finds the device gone.
    std::lock_guard<std::mutex> hold(release_->device_lock);
    release_->device = nullptr;
  }
  address_wait_.CallOff();
  CallOffWork();
  work_->Stop();
  address_wait_.Drop();
  if (IsBound()) Close();
  std::lock_guard<std::mutex> hold(job_lock_);
  jobs_.clear();
}

void QNDqtpDevice::End(std::function<void()> ended) {
  // Marked at once: every step of the work in progress and every item still to start looks
  // at it, and a wait for the printer's address stops. The rest is the end pool's, never the
  // caller's: the registration withdrawn, then the call-off unbinds (the library returns
  // from an unbind once the callbacks it owes have ended, which its manager looks at once a
  // tick, 300 ms), which ends the printer's waits; then the work not started is dropped (its
  // requests answered) and the device deleted after the item in progress, on its thread, or
  // at once on the end's.
  stopping_ = true;
  address_wait_.CallOff();
  // The registration is withdrawn first, while the end point is bound, without holding the
  // end pool while the printer answers: the rest follows the withdrawal's completion (the
  // printer's answer, or the library's time-out after its retransmissions), on the end pool
  // again, so that the ends of many devices wait for their printers side by side.
  end_pool_.Post([this, ended = std::move(ended)]() mutable {
    registration_.WithdrawThen(EndPoint(), [this, ended = std::move(ended)]() mutable {
      end_pool_.Post([this, ended = std::move(ended)]() mutable {
        CallOffWork();
        address_wait_.Drop();
        work_->StopThen([this, ended = std::move(ended)] {
          delete this;
          if (ended) ended();
        });
      });
    });
  });
}

int32_t QNDqtpDevice::CalledOff() {
  if (stopping_) return kAgentNotAvailable;
  return PortReleased() ? -kErrorBusy : 0;
}

void QNDqtpDevice::CallOffWork() {
  // The unbind first: once it has returned no callback is owed, so a completion wait cut
  // short below never leaves a callback writing into a request's memory.
  Close();
  LockDevice();
  if (waiting_) waiting_->Abandon();
  UnlockDevice();
}

// --- state ---------------------------------------------------------------------------

dqtp::DqtpEndPointHandle QNDqtpDevice::EndPoint() {
  LockDevice();
  dqtp::DqtpEndPointHandle ep = end_point_;
  UnlockDevice();
  return ep;
}

bool QNDqtpDevice::IsBound() { return EndPoint() != nullptr; }

bool QNDqtpDevice::IsRegistered() { return registration_.Registered(); }

bool QNDqtpDevice::PortReleased() {
  LockDevice();
  const bool released = port_released_;
  UnlockDevice();
  return released;
}

bool QNDqtpDevice::ReconnectPending() {
  LockDevice();
  const bool pending = reconnect_;
  UnlockDevice();
  return pending;
}

void QNDqtpDevice::SetReconnectFlag() {
  LockDevice();
  reconnect_ = true;
  UnlockDevice();
}

void QNDqtpDevice::NoteAnswer() {
  const uint32_t now = Clock().Now();
  LockDevice();
  last_answer_ = now;
  UnlockDevice();
}

std::string QNDqtpDevice::ProductName() {
  LockDevice();
  std::string name = product_;
  UnlockDevice();
  return name;
}

std::string QNDqtpDevice::MachineName() {
  LockDevice();
  std::string name = machine_;
  UnlockDevice();
  return name;
}

void QNDqtpDevice::ResetNames() {
  const uint32_t now = Clock().Now();
  LockDevice();
  product_[0] = machine_[0] = 0;
  last_answer_ = now;
  UnlockDevice();
}

std::vector<DqtpJobEntry> QNDqtpDevice::Jobs() {
  std::lock_guard<std::mutex> hold(job_lock_);
  return jobs_;
}

void QNDqtpDevice::StoreErrorCount(uint32_t errors) {
  LockDevice();
  error_count_ = errors;
  UnlockDevice();
}

void QNDqtpDevice::StoreAndApplyStatus(const DqtpStatusOctets& octets) {
  LockDevice();
  online_state_ = octets.online_state;
  status_code_ = octets.status_code;
  error_count_ = octets.error_count;
  UnlockDevice();
  ApplyStatus();
}

void QNDqtpDevice::ApplyStatus() {
  LockDevice();
  const uint32_t online = online_state_, code = status_code_, errors = error_count_;
  UnlockDevice();
  SetStatus(errors, code, MapStatusCode(code, online), false);
  if (ClearsAllJobs(code)) {
    UpdateJobStatus(0, kJobDeleted);
    ClearJobList();
  }
}

void QNDqtpDevice::ClearJobList() {
  std::lock_guard<std::mutex> hold(job_lock_);
  jobs_.clear();
}

// --- binding -------------------------------------------------------------------------

int32_t QNDqtpDevice::Open() {
  if (!library_.loaded) return kAgentUnknownObjectKind;
  if (stopping_) return kAgentNotAvailable;  // the device goes, as CalledOff says
  if (PortReleased()) return -kErrorBusy;
  // The printer's end point is this device's alone from here until its unbind has returned
  // (the library would hand an older device's end point to this bind and close it at that
  // device's unbind). The work waited for an older device's end before it got here
  // (address_wait_).
  if (!library_.owners->Take(printer_.address, this)) return -1460;
  // Looked at again with the address held: a release (or an end) that found the address
  // free before this took it had marked the device first, so nothing is bound; one that
  // looks afterwards waits for the address to be let go.
  if (const int32_t off = CalledOff()) {
    library_.owners->Let(printer_.address, this);
    return off;
  }
  const dqtp::DqtpAddress& address = printer_.address;
  dqtp::DqtpAddress local = address;
  dqtp::DqtpEndPointHandle ep = nullptr;
  const uint16_t r =
      library_.functions.bind(library_.manager_thread_id, &address,
                              address.type == dqtp::kAddress1284 ? &local : nullptr, &timing_, &ep);
  if (r != dqtp::kResultSuccess) {
    LockDevice();
    end_point_ = nullptr;
    UnlockDevice();
    library_.owners->Let(printer_.address, this);
    return r == dqtp::kResultBadArgument ? -87 : r == dqtp::kResultTimeout ? -1460 : -110;
  }
  const uint32_t now = Clock().Now();
  LockDevice();
  // A print job took the port, or the device went, while the bind waited: the end point is
  // not kept.
  const int32_t off = stopping_ ? kAgentNotAvailable : port_released_ ? -kErrorBusy : 0;
  if (off == 0) {
    end_point_ = ep;
    // With the end point: a close that takes it withdraws from it too.
    registration_.Attach(ep);
  }
  const bool fresh = static_cast<uint32_t>(TickDifference(now, last_answer_)) <= kFreshAnswerMs;
  UnlockDevice();
  if (off != 0) {
    library_.functions.unbind(ep);
    library_.owners->Let(printer_.address, this);
    return off;
  }
  if (!fresh) ResetNames();
  return ReadProductNames(!fresh);
}

int32_t QNDqtpDevice::Close() {
  std::lock_guard<std::mutex> closing(close_lock_);
  LockDevice();
  dqtp::DqtpEndPointHandle ep = end_point_;
  end_point_ = nullptr;
  UnlockDevice();
  if (library_.loaded && ep) {
    // Whatever the printer may hold of the registration is withdrawn first, while the end
    // point is bound (the printer's answer, or the library's time-out after its
    // retransmissions, is waited for); the unbind waits for the callbacks still running on
    // this end point; then the printer's end point is free for another device of it.
    registration_.Withdraw(ep);
    library_.functions.unbind(ep);
    library_.owners->Let(printer_.address, this);
  }
  ResetNames();
  return 0;
}

int32_t QNDqtpDevice::Reconnect() {
  Close();
  const int32_t r = Open();
  if (r != 0) {
    // A device that goes tells nobody any more.
    if (!stopping_) {
      UpdateJobStatus(0, kJobDeleted);
      ClearJobList();
      SetStatus(0, 0, 0, false);
    }
    return r;
  }
  RegisterEvents();
  return 0;
}

bool QNDqtpDevice::ReconnectForRetry() {
  if (Reconnect() != 0) return false;
  LockDevice();
  reconnect_ = false;
  UnlockDevice();
  return true;
}

int32_t QNDqtpDevice::RegisterEvents() {
  const dqtp::DqtpEndPointHandle ep = EndPoint();
  if (!library_.loaded || ep == nullptr) return -1;
  const uint16_t r = registration_.Register(ep);
  if (DqtpLinkLost(r)) SetReconnectFlag();
  return DqtpReadError(r);
}

int32_t QNDqtpDevice::ReadStatus() {
  if (!library_.loaded || !IsBound()) return -1;
  dqtp::DqtpAttributeRequest request{kDqtpDeviceObject, kDqtpStatusAttribute};
  const uint16_t r = library_.functions.get_async(EndPoint(), &target_, &request, StatusCallback,
                                                  reinterpret_cast<uintptr_t>(this));
  if (DqtpLinkLost(r)) SetReconnectFlag();
  return DqtpReadError(r);
}

int32_t QNDqtpDevice::ReadProductNames(bool force) {
  if (!library_.loaded || !IsBound()) return -1;
  if (!force) {
    LockDevice();
    const bool known = !NameUnknown(product_) && !NameUnknown(machine_);
    UnlockDevice();
    if (known) return 0;
  }
  uint16_t attributes[2] = {124, 118};
  dqtp::DqtpListAttributesRequest request{0, 0, 1, kDqtpDeviceObject, 2, attributes};
  dqtp::DqtpAttributeListReply reply{};
  const uint16_t r = library_.functions.list_attributes(EndPoint(), &target_, &request, &reply);
  if (r == dqtp::kResultSuccess) {
    NoteAnswer();
    LockDevice();
    for (uint16_t i = 0; reply.entries && i < reply.count; ++i) {
      const auto* octets = static_cast<const dqtp::DqtpOctets*>(reply.entries[i].value);
      if (reply.entries[i].attribute == 124) CopyAnswerText(product_, sizeof product_, octets);
      if (reply.entries[i].attribute == 118) CopyAnswerText(machine_, sizeof machine_, octets);
    }
    UnlockDevice();
    SetModelName(ProductName().c_str());
  }
  FreeDqtpReply(library_, reply.block);
  if (DqtpLinkLost(r)) SetReconnectFlag();
  return DqtpReadError(r);
}

// --- callbacks (library callback threads) --------------------------------------------


void DQTP_STDCALL QNDqtpDevice::StatusCallback(uintptr_t user, uint16_t result, void* reply) {
  auto* device = reinterpret_cast<QNDqtpDevice*>(user);
  if (result == dqtp::kResultSuccess) {
    device->NoteAnswer();
    const auto* answer = static_cast<const dqtp::DqtpAttributeReply*>(reply);
    // The library decodes the value by the attribute the reply names, which is the
    // printer's choice: only a status value is read as one.
    if (answer == nullptr || answer->value == nullptr ||
        answer->attribute != kDqtpStatusAttribute)
      return;
    const auto* value = static_cast<const dqtp::DqtpByteByteOctets*>(answer->value);
    DqtpStatusOctets octets;
    if (ParseStatusOctets(value->octets.bytes, value->octets.length, &octets) &&
        octets.status_code != 0)
      device->StoreAndApplyStatus(octets);
    return;
  }
  if (DqtpLinkLost(result)) device->SetReconnectFlag();
  if (DqtpLinkLost(result) || result == dqtp::kResultTimeout)
    device->SetStatus(0, 0, 0, false);
}

void DQTP_STDCALL QNDqtpDevice::EventCallback(uintptr_t user, uint16_t result, void* reply) {
  reinterpret_cast<QNDqtpDevice*>(user)->OnEventReport(
      result, static_cast<const dqtp::DqtpEventReport*>(reply));
}

void QNDqtpDevice::OnEventReport(uint16_t result, const dqtp::DqtpEventReport* report) {
  if (result != dqtp::kResultSuccess) {
    SetStatus(0, 0, 0, false);
    return;
  }
  if (report == nullptr || report->entries == nullptr) return;
  for (uint8_t i = 0; i < report->count; ++i) {
    const dqtp::DqtpEventEntry& entry = report->entries[i];
    if (entry.body == nullptr) continue;
    switch (entry.event) {
      case 3: {
        NoteAnswer();
        const auto* body = static_cast<const dqtp::DqtpJobEventBody*>(entry.body);
        DqtpStatusOctets octets;
        if (ParseStatusOctets(body->text.bytes, body->text.length, &octets))
          StoreAndApplyStatus(octets);
        break;
      }
      case 2: {
        const auto* body = static_cast<const dqtp::DqtpJobEventBody*>(entry.body);
        OnJobStateEvent(body->word, body->byte, report->count);
        break;
      }
      case 11: {
        const auto* body = static_cast<const dqtp::DqtpEvent11Body*>(entry.body);
        if (body->byte == 1) {
          RemoveJob(body->word0);
          UpdateJobStatus(body->word0, kJobDeleted);
        }
        break;
      }
      default: break;  // event 8 and others: registered for, not used
    }
  }
}

// --- subscribers and polling ---------------------------------------------------------

void QNDqtpDevice::PostLinkWork(std::function<void()> work) {
  work_->Post([this, work = std::move(work)]() mutable { address_wait_.Run(std::move(work)); });
}

void QNDqtpDevice::OnFirstSubscriber(size_t, QNEventSink*, const char*) {
  // One connect waits at a time: it serves every subscriber added before it starts (each
  // hears the status it reads).
  if (connect_queued_.exchange(true)) return;
  PostLinkWork([this, queued = ClearWhenGone(connect_queued_)]() mutable {
    queued.reset();
    ConnectForSubscriber();
  });
}

void QNDqtpDevice::OnSubscriberRemoved(size_t count, QNEventSink*, const char*) {
  if (count == 0) PostClose();
}

void QNDqtpDevice::PostClose() {
  if (close_queued_.exchange(true)) return;
  PostLinkWork([this, queued = ClearWhenGone(close_queued_)]() mutable {
    queued.reset();
    CloseWhenUnwatched();
  });
}

void QNDqtpDevice::CloseWhenUnwatched() {
  // A subscriber that came back meanwhile keeps the link.
  if (SubscriberCount() == 0) Close();
}

void QNDqtpDevice::ConnectForSubscriber() {
  // The subscriber left before its turn came: nobody is told, nothing is opened. Each step
  // waits for the printer; a device that goes meanwhile takes no further step.
  if (SubscriberCount() == 0 || stopping_) return;
  if (!IsBound() && Open() != 0) {
    if (!stopping_) SetStatus(0, 0, 0, false);
    return;
  }
  if (CalledOff()) return;
  if (!IsRegistered() && RegisterEvents() != 0) return;
  if (CalledOff()) return;
  if (ReadStatus() == 0 && !CalledOff()) RefreshJobs();
}

bool QNDqtpDevice::PollDue(uint32_t level) {
  const uint32_t interval = StoredStatus().status == 0 ? 60000 : DqtpPollInterval(level);
  const uint32_t now = Clock().Now();
  LockDevice();
  const int32_t silent = TickDifference(now, last_answer_);
  UnlockDevice();
  return silent < 0 || static_cast<uint32_t>(silent) >= interval;
}

void QNDqtpDevice::Poll(uint32_t level) {
  // An end on the end pool that no worker could be started for (an older device's of this
  // printer, whose address this device may wait for) gets another try at each tick; work
  // that has waited for that address longer than a request may runs anyway.
  end_pool_.RetryStart();
  address_wait_.RunOverdue();
  QNNetDevice::Poll(level);
  if (SubscriberCount() == 0) {
    if (IsBound()) PostClose();
    return;
  }
  if (!PollDue(level) || poll_queued_.exchange(true)) return;
  PostLinkWork([this, level, queued = ClearWhenGone(poll_queued_)]() mutable {
    queued.reset();  // another poll may queue from here on
    // Checked again: the subscribe's work ahead of it may have just read the printer.
    if (SubscriberCount() != 0 && PollDue(level)) PollLink(level);
  });
}

void QNDqtpDevice::PollLink(uint32_t level) {
  // A print job holds the port (nothing is bound or read until it is reclaimed), or the
  // device goes: each step waits for the printer, so each is preceded by the check.
  if (CalledOff()) return;
  if (ReconnectPending()) {
    if (!ReconnectForRetry()) return;
  } else if (!IsBound() && Open() != 0) {
    if (!stopping_) SetStatus(0, 0, 0, false);
    return;
  }
  if (CalledOff()) return;
  if (ReadStatus() != 0) {
    if (!CalledOff()) SetStatus(0, 0, 0, false);
    return;
  }
  LockDevice();
  const bool names_unknown = NameUnknown(product_) || NameUnknown(machine_);
  UnlockDevice();
  if (CalledOff() || (names_unknown && ReadProductNames(false) != 0)) return;
  if (CalledOff() || RefreshJobs() != 0) return;
  if (CalledOff()) return;
  // Registered anew each poll: a printer that restarted has forgotten the registration.
  RegisterEvents();
}

}  // namespace zp
