#include "agent/portable/identity_walk.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "contracts/portable/request_codes.h"

namespace zp {

WindowPost RunAtOnce() {
  return [](std::function<void()> work, std::function<void()>) {
    work();
    return true;
  };
}

namespace {

// A job-language device's identity answer when another party holds its port.
constexpr int32_t kPortHeldElsewhere = -170;

// What both walks share: the registry they walk, the road back to the window thread, and
// the end that comes once.
class Walk : public std::enable_shared_from_this<Walk> {
 public:
  Walk(const std::shared_ptr<QNDeviceRegistry>& registry, WindowPost post)
      : registry_(registry), post_(std::move(post)) {}
  virtual ~Walk() = default;

  // The next step, on the window thread.
  virtual void Next() = 0;

 protected:
  // Ends the walk without the registry (any thread).
  virtual void Abandon() = 0;

  // The registry while it lives (window thread only).
  QNDeviceRegistry* Registry() { return registry_.lock().get(); }

  // Reads the device's identity into record; Identified follows on the window thread.
  void Identify(QNNetDevice* device, std::shared_ptr<DiscoveredDevice> record) {
    record_ = std::move(record);
    device->ReadIdentity(record_, [this, resume = Resume([this] { Identified(result_); })](
                                      int32_t result) {
      result_ = result;  // read on the window thread, after the hand-over
      resume();
    });
  }
  // The identity read's answer, with record_ filled as the device had it.
  virtual void Identified(int32_t result) = 0;
  std::shared_ptr<DiscoveredDevice> record_;

  // Runs step on the window thread once the device has answered; abandons the walk when the
  // window takes no more work or the registry has gone meanwhile.
  std::function<void()> Resume(std::function<void()> step) {
    auto self = shared_from_this();
    return [self, step = std::move(step)] {
      const bool posted = self->post_(
          [self, step] {
            if (self->registry_.expired())
              self->Abandon();
            else
              step();
          },
          [self] { self->Abandon(); });
      if (!posted) self->Abandon();
    };
  }

 private:
  std::weak_ptr<QNDeviceRegistry> registry_;
  WindowPost post_;
  int32_t result_ = 0;
};

class LocalDiscovery final : public Walk {
 public:
  struct Step {
    DeviceAddressPair address;
    const char* kind;
    bool then_control_protocol;  // a port held by the control protocol is asked again
  };

  LocalDiscovery(const std::shared_ptr<QNDeviceRegistry>& registry, WindowPost post,
                 std::deque<Step> steps, uint32_t capacity,
                 std::function<void(std::vector<DiscoveredDevice>)> done)
      : Walk(registry, std::move(post)),
        steps_(std::move(steps)),
        capacity_(capacity),
        done_(std::move(done)) {}

  void Next() override {
    QNDeviceRegistry* registry = Registry();
    while (registry && !steps_.empty() && found_.size() < capacity_) {
      step_ = steps_.front();
      steps_.pop_front();
      device_ = registry->Hold(step_.address, step_.kind);
      QNNetDevice* device = device_.Device();
      if (!device) continue;
      // The address and kind are known here; the device fills in what it identifies.
      auto record = std::make_shared<DiscoveredDevice>();
      StoreDeviceAddressPair(device->Address(), record->address);
      std::snprintf(record->kind, sizeof(record->kind), "%s", step_.kind);
      Identify(device, std::move(record));
      return;
    }
    End();
  }

 private:
  void Identified(int32_t result) override {
    // A device the agent's stop ended meanwhile identifies nothing.
    QNNetDevice* device = device_.Device();
    if (!device) result = kAgentNotAvailable;
    if (result == 0) {
      record_->status = static_cast<int32_t>(device->StoredStatus().status);
      found_.push_back(*record_);
    }
    Registry()->Release(device_);
    if (result == kPortHeldElsewhere && step_.then_control_protocol) {
      // The control protocol reaches a local port through the IEEE 1284.4 link.
      Step control{step_.address, kDeviceKindDqtp, false};
      control.address.kind = kAddressLocalControlProtocol;
      steps_.push_front(control);
    }
    Next();
  }

  void Abandon() override { End(); }

  void End() {
    if (!done_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(found_));
  }

  std::deque<Step> steps_;
  uint32_t capacity_;
  std::function<void(std::vector<DiscoveredDevice>)> done_;
  std::vector<DiscoveredDevice> found_;
  Step step_{};
  DeviceHold device_;
};

class PortModelCheck final : public Walk {
 public:
  PortModelCheck(const std::shared_ptr<QNDeviceRegistry>& registry, WindowPost post,
                 const DeviceAddressPair& address, bool identify, CallerGone caller_gone,
                 std::function<void(const std::string*)> done)
      : Walk(registry, std::move(post)),
        address_(address),
        identify_(identify),
        caller_gone_(std::move(caller_gone)),
        done_(std::move(done)) {
    // Every device at the address, held until the walk ends.
    for (QNNetDevice* device = registry->FindDeviceByAddress(address); device;
         device = registry->FindNextDeviceByAddress(device, address))
      devices_.push_back(registry->Hold(device));
  }

  // The links that hold the port as the check begins (devices that have ended and still
  // unbind among them, which the registry no longer lists) are waited for: the job is told
  // once they have let go and every device has answered (nothing, if it gave up meanwhile).
  void WatchThePort() {
    Registry()->WhenPortFree(address_, Resume([this] {
      port_free_ = true;
      if (answered_) End(caller_gone_ && caller_gone_() ? nullptr : &model_);
    }));
  }

  void Next() override {
    // A device the agent's stop ended meanwhile is passed over: it is asked nothing.
    while (next_ < devices_.size() && !devices_[next_].Device()) ++next_;
    const bool gone = caller_gone_ && caller_gone_();
    if (next_ == devices_.size() || gone) {
      QNDeviceRegistry* registry = Registry();
      for (DeviceHold& device : devices_) registry->Release(device);
      answered_ = true;
      if (gone || port_free_) End(gone ? nullptr : &model_);
      return;
    }
    QNNetDevice* device = devices_[next_].Device();
    if (identify_ && model_.empty()) {
      Identify(device, std::make_shared<DiscoveredDevice>());
      return;
    }
    ReleasePort();
  }

 private:
  void Identified(int32_t result) override {
    if (result == 0) model_.assign(record_->model, strnlen(record_->model, sizeof(record_->model)));
    if (caller_gone_ && caller_gone_()) {
      Next();  // ends the walk: no release for a caller that has gone
      return;
    }
    ReleasePort();
  }

  void ReleasePort() {
    QNNetDevice* device = devices_[next_++].Device();
    if (!device) {
      Next();  // ended while it identified itself
      return;
    }
    device->ReleasePortThen(address_, Resume([this] { Next(); }));
  }

  void Abandon() override { End(nullptr); }

  void End(const std::string* model) {
    if (!done_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    done(model);
  }

  DeviceAddressPair address_;
  bool identify_;
  CallerGone caller_gone_;
  std::function<void(const std::string*)> done_;
  std::vector<DeviceHold> devices_;
  size_t next_ = 0;
  std::string model_;
  bool answered_ = false;   // every device has answered (or the caller has gone)
  bool port_free_ = false;  // the links that held the port have let it go
};

}  // namespace

void DiscoverLocalDevices(const std::shared_ptr<QNDeviceRegistry>& registry, QNPortList& ports,
                          uint32_t flags, uint32_t capacity, WindowPost post,
                          std::function<void(std::vector<DiscoveredDevice> found)> done) {
  std::deque<LocalDiscovery::Step> steps;
  char name[32];
  auto add = [&](bool then_control_protocol) {
    DeviceAddressPair address{};
    if (ports.FindPortAddress(name, &address))
      steps.push_back({address, kDeviceKindXkd, then_control_protocol});
  };
  if (flags != 0 && registry) {
    for (int port = 1; port <= 3; ++port) {
      std::snprintf(name, sizeof(name), "LPT%d:", port);
      add(true);
    }
    for (int port = 1; port <= 2; ++port) {
      std::snprintf(name, sizeof(name), "LPT_USB%d:", port);
      add(false);
    }
  }
  auto walk = std::make_shared<LocalDiscovery>(registry, std::move(post), std::move(steps),
                                               capacity, std::move(done));
  walk->Next();
}

void CheckDevicesOnPort(const std::shared_ptr<QNDeviceRegistry>& registry,
                        const DeviceAddressPair& address, bool identify, WindowPost post,
                        CallerGone caller_gone,
                        std::function<void(const std::string* model)> done) {
  auto walk = std::make_shared<PortModelCheck>(registry, std::move(post), address, identify,
                                               std::move(caller_gone), std::move(done));
  walk->WatchThePort();
  walk->Next();
}

}  // namespace zp
