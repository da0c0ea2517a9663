// The control-protocol device as discovery and a print job's model check use it
// (identity_walk.h): its printer's identity, and its local port given up for a job and taken
// back afterwards.
#include <cstring>

#include "agent/portable/caller_answer.h"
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

void QNDqtpDevice::ReleasePortThen(const DeviceAddressPair& port, std::function<void()> done) {
  if (Address().Data()[0] != port.Data()[0] || !IsLocalPortKind(Address().kind) ||
      (port.kind != kAddressLocalJobLanguage && port.kind != kAddressLocalUnidentified) ||
      SubscriberCount() == 0) {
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
    // The answers owed so far: a release asked for after this point closes again.
    std::vector<std::function<void()>> answers;
    {
      std::lock_guard<std::mutex> hold(release->answers_lock);
      answers.swap(release->answers);
      release->queued = false;
    }
    {
      std::lock_guard<std::mutex> hold(release->device_lock);
      if (release->device && release->device->PortReleased()) release->device->CallOffWork();
    }
    for (const auto& answer : answers)
      if (answer) answer();
  });
}

void QNDqtpDevice::ReclaimPort(const DeviceAddressPair& port) {
  if (Address().Data()[0] != port.Data()[0] || !IsLocalPortKind(Address().kind) ||
      (port.kind != kAddressLocalJobLanguage && port.kind != kAddressLocalUnidentified))
    return;
  // The job is over, whether or not anybody still watches.
  LockDevice();
  port_released_ = false;
  UnlockDevice();
  if (SubscriberCount() == 0 || reclaim_queued_.exchange(true)) return;
  PostLinkWork([this, queued = ClearWhenGone(reclaim_queued_)]() mutable {
    queued.reset();
    if (SubscriberCount() != 0 && !IsBound()) Open();
  });
}

}  // namespace zp
