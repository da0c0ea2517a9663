// A device's own upkeep stays under a bound of its own: while its work waits (here its only
// worker is held, as by a printer that does not answer), a client's churn of subscribes, or
// of print jobs taking and handing back the port, leaves at most one item of each kind
// waiting in the device's queue, not one per change; once the work goes on, the device ends
// up as the last change left it. One table over the control-protocol and job-language
// devices.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "agent/portable/device_registry.h"
#include "agent/portable/device_work_queue.h"
#include "agent/portable/dqtp_device.h"
#include "agent/portable/xkd_device.h"
#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/fake_dqtp_library.h"
#include "agent/tests/printer_addresses.h"
#include "agent/tests/xkd_device_fakes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using testing::NullSink;
using test::Seen;
using testing::WaitUntil;

constexpr int kChurn = 200;

// The pool's only worker, held by an item of another queue until let go.
class HeldWorker {
 public:
  explicit HeldWorker(DeviceWorkPool& pool) {
    pool.Post([this] {
      std::unique_lock<std::mutex> hold(mutex_);
      inside_ = true;
      changed_.notify_all();
      changed_.wait(hold, [this] { return open_; });
    });
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return inside_; });
  }
  ~HeldWorker() { LetGo(); }
  void LetGo() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false, open_ = false;
};

// One row: a device on a pool of one worker, its churn, and the state it ends in.
struct Churn {
  virtual ~Churn() = default;
  virtual QNNetDevice& Device() = 0;
  // Change i of the churn (0 to kChurn - 1, the last one odd), on the window's thread.
  virtual void Change(int i) = 0;
  virtual size_t Bound() const = 0;  // the kinds of item the churn can queue
  virtual bool Settled() = 0;         // the state the last change asks for
};

DeviceAddressPair Lpt2ControlProtocol() {
  DeviceAddressPair p = testing::LptAddress(2);
  p.kind = kAddressLocalControlProtocol;
  p.address[3] = 0x1F;
  return p;
}

DeviceAddressPair Lpt2JobPort() {
  DeviceAddressPair p = testing::LptAddress(2);
  p.kind = kAddressLocalJobLanguage;
  return p;
}

struct DqtpChurn : Churn {
  explicit DqtpChurn(DeviceWorkPool& pool, const DeviceAddressPair& address)
      : device(clock, fake.library, address, kDeviceKindDqtp, pool.MakeQueue()) {}
  ~DqtpChurn() override { fake.JoinCallbacks(); }
  QNNetDevice& Device() override { return device; }
  testing::FakeClock clock{1000};
  testing::FakeDqtpLibrary fake;
  NullSink sink;
  QNDqtpDevice device;
};

// Subscribes and unsubscribes, the last change a subscribe.
template <typename Kind>
struct SubscribeChurn : Kind {
  using Kind::Kind;
  void Change(int i) override {
    if (i % 2 == 0)
      this->device.Unsubscribe(this->sink);
    else
      this->device.Subscribe(&this->sink, nullptr, kEventStatus, 0);
  }
};

// A connect and a close wait.
struct DqtpSubscribeChurn final : SubscribeChurn<DqtpChurn> {
  explicit DqtpSubscribeChurn(DeviceWorkPool& pool)
      : SubscribeChurn(pool, testing::LoopbackAddress(46)) {}
  size_t Bound() const override { return 2; }
  bool Settled() override { return device.IsRegistered() && fake.Registered(); }
};

// A watched printer on LPT2 whose port print jobs take and hand back: the subscribe's
// connect and one bind after a job wait.
struct DqtpPortChurn final : DqtpChurn {
  explicit DqtpPortChurn(DeviceWorkPool& pool) : DqtpChurn(pool, Lpt2ControlProtocol()) {
    device.Subscribe(&sink, nullptr, kEventStatus, 0);
  }
  void Change(int i) override {
    if (i % 2 == 0)
      device.ReleasePort(Lpt2JobPort());
    else
      device.ReclaimPort(Lpt2JobPort());
  }
  size_t Bound() const override { return 2; }
  bool Settled() override { return device.IsBound() && !device.PortReleased(); }
};

struct XkdChurn : Churn {
  explicit XkdChurn(DeviceWorkPool& pool)
      : device(clock, testing::LptAddress(1), kDeviceKindXkd,
               std::make_unique<testing::FakePort>(printer), parser, host, pool.MakeQueue()) {}
  QNNetDevice& Device() override { return device; }
  testing::FakeClock clock{5000};
  testing::FakeClock port_time{5000};
  testing::FakePrinter printer = [this] {
    testing::FakePrinter p;
    p.clock = &port_time;
    return p;
  }();
  testing::CoreParser parser;
  testing::FakeHost host{port_time};
  NullSink sink;
  QNXkdDevice device;
};

// Reports on for a subscriber and off for the last one gone wait.
struct XkdSubscribeChurn final : SubscribeChurn<XkdChurn> {
  using SubscribeChurn::SubscribeChurn;
  size_t Bound() const override { return 2; }
  bool Settled() override { return device.ReportsOn(); }
};

// A watched printer whose port print jobs take and hand back: the subscribe's reports on, a
// release and a reclaim wait; every release is answered.
struct XkdPortChurn final : XkdChurn {
  explicit XkdPortChurn(DeviceWorkPool& pool) : XkdChurn(pool) {
    device.Subscribe(&sink, nullptr, kEventStatus, 0);
  }
  void Change(int i) override {
    if (i % 2 == 0)
      device.ReleasePortThen(Lpt2JobPort(), [this] { ++released; });
    else
      device.ReclaimPort(Lpt2JobPort());
  }
  size_t Bound() const override { return 3; }
  bool Settled() override { return released == kChurn / 2 && device.ReportsOn(); }
  std::atomic<int> released{0};
};

TEST(DeviceUpkeep, ChurnLeavesAtMostOneItemOfEachKindWaiting) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<Churn>(DeviceWorkPool&)> make;
  } rows[] = {
      {"control protocol, subscribes",
       [](DeviceWorkPool& p) { return std::make_unique<DqtpSubscribeChurn>(p); }},
      {"control protocol, print jobs on its port",
       [](DeviceWorkPool& p) { return std::make_unique<DqtpPortChurn>(p); }},
      {"job language, subscribes",
       [](DeviceWorkPool& p) { return std::make_unique<XkdSubscribeChurn>(p); }},
      {"job language, print jobs on its port",
       [](DeviceWorkPool& p) { return std::make_unique<XkdPortChurn>(p); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DeviceWorkPool pool{1};
    auto held = std::make_unique<HeldWorker>(pool);
    std::unique_ptr<Churn> churn = row.make(pool);
    for (int i = 0; i < kChurn; ++i) churn->Change(i);
    EXPECT_LE(churn->Device().WorkWaiting(), churn->Bound());
    held->LetGo();
    EXPECT_TRUE(WaitUntil([&] {
      return Seen(churn->Device().WorkWaiting() == 0 && churn->Settled())
             << churn->Device().WorkWaiting() << " items waiting, settled: " << churn->Settled();
    }));

    churn.reset();
  }
}

}  // namespace
}  // namespace zp
