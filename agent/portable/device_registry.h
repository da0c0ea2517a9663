// QNDeviceRegistry: the one place where the agent's devices are created, shared, found and
// destroyed. A device is created the first time an (address, kind) pair is asked for; later
// callers get the same object with its reference count raised. Device kinds come in by
// registration (DeviceFactory): a kind whose library is missing is simply not
// registered, and the registry works with none.
//
// Used on the agent window's thread only; it has no lock of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent/portable/device.h"

namespace zp {

// The 104-byte discovery record; its layout travels in the agent's RPC discovery answer.
struct DiscoveredDevice {
  uint8_t address[34];  // DeviceAddressPair, packed
  char model[32];
  char kind[32];
  uint8_t padding[2];
  int32_t status;
};
static_assert(sizeof(DiscoveredDevice) == 104);

inline constexpr char kDeviceKindXkd[] = "XKD";
inline constexpr char kDeviceKindMib[] = "MIB";
inline constexpr char kDeviceKindDqtp[] = "DQTP";
inline constexpr uint16_t kHandleKindXkd = 0x8001;
inline constexpr uint16_t kHandleKindMib = 0x8002;
inline constexpr uint16_t kHandleKindDqtp = 0x8004;

// Makes a device of one kind at an address; null when it cannot be constructed.
using DeviceConstructor = std::function<std::unique_ptr<QNNetDevice>(const DeviceAddressPair&)>;
// A kind whose devices keep a link of their own on a local port (the control protocol over
// IEEE 1284.4): calls `free` once every link of the kind that holds the port for a print job
// now (`port` as the job takes it) has let it go, devices that have already left the
// registry and still end among them; at once, on the caller's thread, when none does, else
// on the thread that let the last one go. Called on the agent window's thread, never waits.
using PortFreeWait =
    std::function<void(const DeviceAddressPair& port, std::function<void()> free)>;

class DeviceFactory {
 public:
  // Registers (or replaces) the kind text with its handle kind flag and constructor, and
  // the kind's wait for a print job's port when its devices hold one.
  void Register(const char* kind, uint16_t handle_kind, DeviceConstructor construct,
                PortFreeWait port_free = nullptr);
  void Unregister(const char* kind);
  bool IsRegistered(const char* kind) const;
  // Every kind's PortFreeWait at once: free once the last of them has said the port free.
  void WhenPortFree(const DeviceAddressPair& port, std::function<void()> free) const;

  struct Kind {
    std::string text;
    uint16_t handle_kind;
    DeviceConstructor construct;
    PortFreeWait port_free;
    uint16_t counter = 0;
  };
  Kind* Find(const char* kind);

 private:
  std::vector<Kind> kinds_;
};

// The devices whose end is still running on their work (QNNetDevice::End). The agent waits
// for them, bounded, before it lets go of the libraries they use. Begin on the window
// thread, Finish on the thread that ended the device; it has a lock of its own.
class DeviceEnds {
 public:
  void Begin();
  void Finish();
  size_t Count();
  // True when every end has finished within the real time given.
  bool WaitForAll(uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t running_ = 0;
};

// One reference of a registered device, for a holder that keeps it across the agent
// window's tasks: the identity walks (identity_walk.h), which hold their devices while they
// wait for a device's answer and take their next step when it comes. The agent's stop ends
// devices whoever holds them (EndFirstDevice) and cannot wait for such a holder, whose next
// step may come only once the device has answered, from its end; so the end tells the
// holds instead: the hold of an ended device is empty from then on, and its holder neither
// reaches the device nor releases it (the end took every reference). Move-only; the agent
// window's thread only, as the registry.
class DeviceHold {
 public:
  DeviceHold() = default;
  DeviceHold(DeviceHold&& other) noexcept
      : device_(std::exchange(other.device_, nullptr)), ended_(std::move(other.ended_)) {}
  DeviceHold& operator=(DeviceHold&& other) noexcept {
    device_ = std::exchange(other.device_, nullptr);
    ended_ = std::move(other.ended_);
    return *this;
  }

  // The device, or null once it has ended (and for an empty hold).
  QNNetDevice* Device() const { return ended_ && !*ended_ ? device_ : nullptr; }

 private:
  friend class QNDeviceRegistry;
  QNNetDevice* device_ = nullptr;
  std::shared_ptr<const bool> ended_;  // set by the registry when the device ends
};

class QNDeviceRegistry {
 public:
  explicit QNDeviceRegistry(DeviceFactory& factory,
                            std::shared_ptr<DeviceEnds> ends = std::make_shared<DeviceEnds>())
      : factory_(factory), ends_(std::move(ends)) {}
  // Ends every device still registered, in creation order (QNNetDevice::End).
  ~QNDeviceRegistry();
  QNDeviceRegistry(const QNDeviceRegistry&) = delete;
  QNDeviceRegistry& operator=(const QNDeviceRegistry&) = delete;

  // With a kind: the device of (address, kind), made when none exists (null for a kind
  // that is not registered or a device that cannot be constructed). Without a kind: the
  // first device at the address, whatever its kind, or null. A device returned carries one
  // more reference.
  QNNetDevice* CreateDevice(const DeviceAddressPair& address, const char* kind);
  // Drops one reference of the held device (or the one matching its address and kind);
  // ends it at 0 (QNNetDevice::End).
  void ReleaseDevice(const QNNetDevice* held);
  // CreateDevice's device as a hold (empty when there is none), and one more reference of
  // a registered device as a hold.
  DeviceHold Hold(const DeviceAddressPair& address, const char* kind);
  DeviceHold Hold(QNNetDevice* device);
  // Lets go of the hold's reference as ReleaseDevice does, unless its device has ended; the
  // hold is empty afterwards.
  void Release(DeviceHold& hold);
  QNNetDevice* FindDevice(uint32_t handle) const;
  QNNetDevice* FindDeviceByAddress(const DeviceAddressPair& address) const;
  QNNetDevice* FindNextDeviceByAddress(const QNNetDevice* device,
                                       const DeviceAddressPair& address) const;
  // The factory's WhenPortFree, for a print job's port.
  void WhenPortFree(const DeviceAddressPair& port, std::function<void()> free) const {
    factory_.WhenPortFree(port, std::move(free));
  }
  // Expires each device's subscribers, then polls it with the level.
  void PollDevices(uint32_t level);
  // Ends the first device still registered (creation order), whoever holds it, as the
  // destructor ends them all; its handle, or 0 when none is left.
  uint32_t EndFirstDevice();
  size_t Count() const { return devices_.size(); }
  const std::vector<QNNetDevice*>& Devices() const { return devices_; }

 private:
  bool Matches(const QNNetDevice& device, const DeviceAddressPair& address,
               const char* kind) const;

  // A hold of a device whose reference the caller has taken.
  DeviceHold HoldTaken(QNNetDevice* device);
  // Tells the device's holds that it ends, then ends it.
  void EndDevice(QNNetDevice* device);

  DeviceFactory& factory_;
  const std::shared_ptr<DeviceEnds> ends_;
  std::vector<QNNetDevice*> devices_;
  // The mark that a held device's holds share, for the devices held now.
  struct EndMark {
    const QNNetDevice* device;
    std::shared_ptr<bool> ended;
  };
  std::vector<EndMark> end_marks_;
};

}  // namespace zp
