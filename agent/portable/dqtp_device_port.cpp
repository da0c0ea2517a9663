// The control-protocol device as discovery and a print job's model check use it
// (identity_walk.h): its printer's identity, and its local port given up for a job and taken
// back afterwards.
#include <algorithm>
#include <cstring>

#include "agent/portable/caller_answer.h"
#include "agent/portable/count_down.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/dqtp_device.h"
#include "base/portable/text_routines.h"

namespace zp {

// --- identity --------------------------------------------------------------------------

int32_t QNDqtpDevice::GetDeviceInfo(uint8_t* info) {
  FillDeviceInfo(info, DeviceHandle(), kDeviceClassDirect, KindText());
  return 0;
}

void QNDqtpDevice::FillIdentity(DiscoveredDevice* out) {
  std::memset(out, 0, sizeof *out);
  StoreDeviceAddressPair(Address(), out->address);
  CopyTextCut(out->model, sizeof out->model, ProductName().c_str());
  CopyTextCut(out->kind, sizeof out->kind, KindText());
}

bool QNDqtpDevice::IdentityKnown(DiscoveredDevice* out) {
  if (!IsBound() || NameUnknown(ProductName().c_str())) return false;
  FillIdentity(out);
  return true;
}

int32_t QNDqtpDevice::ReadIdentityLinked(DiscoveredDevice* out) {
  bool opened = false;
  if (const int32_t r = OpenForRequest(&opened)) return r;
  if (!IsBound()) return -14;
  FillIdentity(out);
  if (opened) Close();
  return 0;
}

void QNDqtpDevice::ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                                std::function<void(int32_t result)> done) {
  // A bound device that knows its printer's names answers from them, without waiting for
  // link work that may be waiting for the printer.
  if (IdentityKnown(record.get())) {
    done(0);
    return;
  }
  PostLinkWork(WorkWithCallerAnswer(
      [this, record] { return ReadIdentityLinked(record.get()); }, std::move(done)));
}

// --- the port for a print job ----------------------------------------------------------

namespace {

bool IsLocalPortKind(uint16_t kind) {
  return kind == kAddressLocalJobLanguage || kind == kAddressLocalControlProtocol ||
         kind == kAddressLocalUnidentified;
}

}  // namespace

PortFreeWait DqtpPortFreeWait(std::shared_ptr<DqtpEndPointOwners> owners) {
  return [owners](const DeviceAddressPair& port, std::function<void()> free) {
    if (port.kind != kAddressLocalJobLanguage && port.kind != kAddressLocalUnidentified) {
      free();
      return;
    }
    DeviceAddressPair link = port;
    link.kind = kAddressLocalControlProtocol;
    const std::vector<dqtp::DqtpAddress> held =
        owners->HeldOnPort(DqtpPrinterAddressOf(link).address);
    // Each address held now is waited for until it is let go once (a link that binds later
    // is not the job's to wait for); the count holds one more, counted last, so that free
    // comes once every wake-up has been kept or its address found free already. Each
    // address has a waiter of its own among the owners.
    const std::function<void()> one_free = CountDown(held.size() + 1, std::move(free));
    const auto waiters = std::make_shared<std::vector<char>>(held.size());
    for (size_t i = 0; i < held.size(); ++i)
      if (!owners->HeldByAnother(held[i], &(*waiters)[i], [one_free, waiters] { one_free(); }))
        one_free();
    one_free();
  };
}

void QNDqtpDevice::ReleasePortThen(const DeviceAddressPair& port, std::function<void()> done) {
  if (Address().Data()[0] != port.Data()[0] || !IsLocalPortKind(Address().kind) ||
      (port.kind != kAddressLocalJobLanguage && port.kind != kAddressLocalUnidentified)) {
    if (done) done();
    return;
  }
  // The mark comes first, so that a bind in progress gives its end point up when it returns
  // and no work binds again until the port is reclaimed.
  LockDevice();
  port_released_ = true;
  UnlockDevice();
  {
    std::lock_guard<std::mutex> hold(release_->answers_lock);
    release_->answers.push_back(std::move(done));
    if (release_->queued) return;
    release_->queued = true;
  }
  end_pool_.Post([release = release_] {
    // The answers owed so far (a release asked for after this point closes again), given
    // once.
    std::shared_ptr<const std::function<void()>> owed;
    {
      std::lock_guard<std::mutex> hold(release->answers_lock);
      owed = std::make_shared<const std::function<void()>>(
          CountDown(1, [answers = std::move(release->answers)] {
            for (const auto& answer : answers)
              if (answer) answer();
          }));
      release->answers.clear();
      release->queued = false;
      auto& waiting = release->owed;
      waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                   [](const auto& w) { return w.expired(); }),
                    waiting.end());
      waiting.push_back(owed);
    }
    bool released = false;
    {
      std::lock_guard<std::mutex> hold(release->device_lock);
      released = release->device && release->device->PortReleased();
      if (released) release->device->CallOffWork();
    }
    // The port is free once nobody holds the printer's address: a bind still in flight lets
    // it go when it returns, an older device of the printer once its unbind has. The answers
    // (their own waiter among the owners) are given then, on that thread, or here at once;
    // at once too when the port was reclaimed first, or the device had gone (after its
    // unbind).
    if (!released ||
        !release->owners->HeldByAnother(release->address, owed.get(), [owed] { (*owed)(); }))
      (*owed)();
  });
}

void QNDqtpDevice::ReclaimPort(const DeviceAddressPair& port) {
  if (Address().Data()[0] != port.Data()[0] || !IsLocalPortKind(Address().kind) ||
      (port.kind != kAddressLocalJobLanguage && port.kind != kAddressLocalUnidentified))
    return;
  // The job is over, whether or not anybody still watches: answers still owed for its port
  // are given now (a bind that returns from here on keeps its end point).
  LockDevice();
  port_released_ = false;
  UnlockDevice();
  std::vector<std::weak_ptr<const std::function<void()>>> waiting;
  {
    std::lock_guard<std::mutex> hold(release_->answers_lock);
    waiting.swap(release_->owed);
  }
  for (const auto& w : waiting) {
    if (const auto owed = w.lock()) {
      release_->owners->Forget(owed.get());
      (*owed)();
    }
  }
  if (SubscriberCount() == 0 || reclaim_queued_.exchange(true)) return;
  PostLinkWork([this, queued = ClearWhenGone(reclaim_queued_)]() mutable {
    queued.reset();
    if (SubscriberCount() != 0 && !IsBound()) Open();
  });
}

}  // namespace zp
