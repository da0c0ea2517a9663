/*
 * Keeps the live devices in creation order, gives each one a handle, counts its references, and
 * ends it once the last reference is dropped or the registry is destroyed. The factory maps a kind
 * text to its handle kind, its constructor and an optional wait for a port to be free. Every end
 * goes through EndDevice. It flags any outstanding holds on the device as ended, counts the end in
 * the shared DeviceEnds, and passes End a completion that counts it off, so a caller can wait in
 * WaitForAll for every end handed over.
 */
#include "agent/portable/device_registry.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "agent/portable/count_down.h"

namespace zp {

void DeviceFactory::Register(const char* kind, uint16_t handle_kind,
                               DeviceConstructor construct, PortFreeWait port_free) {
  // Registering a kind again replaces its handle kind, constructor and port-free wait in place,
  // keeping its position and its handle counter.
  if (Kind* existing = Find(kind)) {
    existing->handle_kind = handle_kind;
    existing->construct = std::move(construct);
    existing->port_free = std::move(port_free);
    return;
  }
  kinds_.push_back(Kind{kind, handle_kind, std::move(construct), std::move(port_free)});
}

void DeviceFactory::WhenPortFree(const DeviceAddressPair& port,
                                 std::function<void()> free) const {
  size_t waits = 0;
  for (const Kind& k : kinds_) waits += k.port_free ? 1 : 0;
  // One count more, given last, so that free comes once every kind has answered.
  const std::function<void()> one_free = CountDown(waits + 1, std::move(free));
  for (const Kind& k : kinds_)
    if (k.port_free) k.port_free(port, one_free);
  // The last count, given only after every wait has been started; with no kind having a wait, this
  // call alone brings free.
  one_free();
}

void DeviceFactory::Unregister(const char* kind) {
  // Removes only the first kind with that text.
  for (auto it = kinds_.begin(); it != kinds_.end(); ++it) {
    if (it->text == kind) {
      kinds_.erase(it);
      return;
    }
  }
}

bool DeviceFactory::IsRegistered(const char* kind) const {
  for (const Kind& k : kinds_)
    if (k.text == kind) return true;
  return false;
}

DeviceFactory::Kind* DeviceFactory::Find(const char* kind) {
  if (!kind) return nullptr;
  for (Kind& k : kinds_)
    if (k.text == kind) return &k;
  return nullptr;
}

void DeviceEnds::Begin() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++running_;
}

void DeviceEnds::Finish() {
  std::lock_guard<std::mutex> hold(mutex_);
  // A Finish without a matching Begin leaves the count at zero instead of wrapping it; waiters are
  // woken only when the count reaches zero.
  if (running_ > 0 && --running_ == 0) changed_.notify_all();
}

size_t DeviceEnds::Count() {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_;
}

// Returns true at once when no end is running, and false if ends still run after the given time.
bool DeviceEnds::WaitForAll(uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                           [this] { return running_ == 0; });
}

QNDeviceRegistry::~QNDeviceRegistry() {
  std::vector<QNNetDevice*> devices;
  // devices_ is emptied before any End is handed over, so a lookup made meanwhile finds none of
  // the ending devices.
  devices.swap(devices_);
  for (QNNetDevice* device : devices) EndDevice(device);
}

uint32_t QNDeviceRegistry::EndFirstDevice() {
  // Ends the oldest device and returns its handle; returns 0 when none remain.
  if (devices_.empty()) return 0;
  QNNetDevice* device = devices_.front();
  devices_.erase(devices_.begin());
  const uint32_t handle = device->DeviceHandle();
  EndDevice(device);
  return handle;
}

void QNDeviceRegistry::EndDevice(QNNetDevice* device) {
  auto mark = std::find_if(end_marks_.begin(), end_marks_.end(),
                           [device](const EndMark& m) { return m.device == device; });
  // Every hold on the device shares this flag, so each one sees the end; the mark is dropped, so a
  // later Release finds none.
  if (mark != end_marks_.end()) {
    *mark->ended = true;
    end_marks_.erase(mark);
  }
  // Counted before End, whose completion may already run inside it, so Finish never comes before
  // Begin. The completion keeps DeviceEnds alive past the registry.
  ends_->Begin();
  device->End([ends = ends_] { ends->Finish(); });
}

bool QNDeviceRegistry::Matches(const QNNetDevice& device, const DeviceAddressPair& address,
                               const char* kind) const {
  return SameDeviceAddress(device.Address(), address) &&
         std::strcmp(device.KindText(), kind ? kind : "") == 0;
}

QNNetDevice* QNDeviceRegistry::CreateDevice(const DeviceAddressPair& address, const char* kind) {
  // Without a kind, the first device at the address is shared and nothing new is made.
  if (!kind) {
    QNNetDevice* device = FindDeviceByAddress(address);
    if (device) device->AddReference();
    return device;
  }
  for (QNNetDevice* device : devices_) {
    if (Matches(*device, address, kind)) {
      device->AddReference();
      return device;
    }
  }
  DeviceFactory::Kind* device_kind = factory_.Find(kind);
  if (!device_kind || !device_kind->construct) return nullptr;
  std::unique_ptr<QNNetDevice> device = device_kind->construct(address);
  if (!device) return nullptr;
  // For example, handle kind 0x8004 and counter 1 give 0x80040001; if that is taken, 0x80040002 is
  // tried next, and past 0xFFFF the number wraps to 0.
  uint16_t counter = device_kind->counter;
  auto handle_of = [&](uint16_t number) {
    return (uint32_t{device_kind->handle_kind} << 16) | number;
  };
  // Probe from the last counter used; at most 65536 handles exist per kind.
  for (uint32_t tries = 0; FindDevice(handle_of(counter)); ++tries) {
    if (tries == 0xFFFF) return nullptr;
    counter = static_cast<uint16_t>(counter + 1);
  }
  device->SetDeviceHandle(handle_of(counter));
  device->AddReference();
  // The counter stored is the one just used, so the next create starts its probe there and steps
  // past it.
  device_kind->counter = counter;
  devices_.push_back(device.get());
  return device.release();
}

void QNDeviceRegistry::ReleaseDevice(const QNNetDevice* held) {
  if (!held) return;
  // The holder's own device first: the local-port address rule is not transitive, so the
  // first device matching its key need not be the held one.
  auto it = std::find(devices_.begin(), devices_.end(), held);
  if (it == devices_.end())
    it = std::find_if(devices_.begin(), devices_.end(), [&](const QNNetDevice* candidate) {
      return Matches(*candidate, held->Address(), held->KindText());
    });
  if (it != devices_.end()) {
    QNNetDevice* device = *it;
    // Only the last reference removes the device and hands it to EndDevice.
    if (device->DropReference() == 0) {
      devices_.erase(it);
      EndDevice(device);
    }
  }
}

DeviceHold QNDeviceRegistry::Hold(const DeviceAddressPair& address, const char* kind) {
  return HoldTaken(CreateDevice(address, kind));
}

DeviceHold QNDeviceRegistry::Hold(QNNetDevice* device) {
  if (!device) return {};
  // Takes a reference of its own for the hold; the address form gets its reference from
  // CreateDevice.
  device->AddReference();
  return HoldTaken(device);
}

DeviceHold QNDeviceRegistry::HoldTaken(QNNetDevice* device) {
  DeviceHold hold;
  if (!device) return hold;
  auto mark = std::find_if(end_marks_.begin(), end_marks_.end(),
                           [device](const EndMark& m) { return m.device == device; });
  // There is one mark per device, shared by all its holds.
  if (mark == end_marks_.end())
    mark = end_marks_.insert(end_marks_.end(), EndMark{device, std::make_shared<bool>(false)});
  hold.device_ = device;
  hold.ended_ = mark->ended;
  return hold;
}

void QNDeviceRegistry::Release(DeviceHold& hold) {
  DeviceHold held = std::move(hold);
  QNNetDevice* device = held.Device();
  if (!device) return;
  // This hold's share goes first, so a use count of 1 means only the mark's copy is left. If
  // EndDevice already dropped the mark, none is found.
  held.ended_.reset();
  // The device's last hold takes its mark with it.
  auto mark = std::find_if(end_marks_.begin(), end_marks_.end(),
                           [device](const EndMark& m) { return m.device == device; });
  if (mark != end_marks_.end() && mark->ended.use_count() == 1) end_marks_.erase(mark);
  ReleaseDevice(device);
}

QNNetDevice* QNDeviceRegistry::FindDevice(uint32_t handle) const {
  for (QNNetDevice* device : devices_)
    if (device->DeviceHandle() == handle) return device;
  return nullptr;
}

QNNetDevice* QNDeviceRegistry::FindDeviceByAddress(const DeviceAddressPair& address) const {
  for (QNNetDevice* device : devices_)
    if (SameDeviceAddress(device->Address(), address)) return device;
  return nullptr;
}

QNNetDevice* QNDeviceRegistry::FindNextDeviceByAddress(const QNNetDevice* device,
                                                       const DeviceAddressPair& address) const {
  size_t i = 0;
  while (i < devices_.size() && devices_[i] != device) ++i;
  // If the given device is not listed, the walk starts past the end and finds nothing.
  for (++i; i < devices_.size(); ++i)
    if (SameDeviceAddress(devices_[i]->Address(), address)) return devices_[i];
  return nullptr;
}

void QNDeviceRegistry::PollDevices(uint32_t level) {
  // A poll never creates or destroys devices; a copy keeps the walk safe all the same.
  const std::vector<QNNetDevice*> devices = devices_;
  for (QNNetDevice* device : devices) {
    // Each device expires before it polls.
    device->Expire();
    device->Poll(level);
  }
}

}  // namespace zp
