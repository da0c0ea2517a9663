// A control-protocol printer opened again while its old device still ends: the library
// shares one end point per printer address among everybody who binds it and closes it for
// all of them at one unbind (the fake library does as the library does), so the old device's
// late unbind must never close the end point the new device uses. One table over the ways an
// old and a new device of one printer overlap in the agent (a client's close then open; a
// client found gone and another opening the printer; a spooler printer removed and added
// again) and over when the old device's unbind comes against the new device's bind (before
// it; held inside the library's unbind while the new device comes to bind; not yet reached,
// the old end held at its deregistration). In every row the new device ends up bound to an
// end point of its own that stays open, its subscriber hears the printer's status and a
// status change, and a property read is answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/portable/device_work_queue.h"
#include "agent/portable/dqtp_device.h"
#include "agent/portable/qn_agent.h"
#include "agent/tests/agent_object_fakes.h"
#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/busy_end_pool.h"
#include "agent/tests/fake_dqtp_library.h"
#include "agent/tests/printer_addresses.h"
#include "contracts/portable/property_ids.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::Seen;
using testing::WaitUntil;

// A subscriber that keeps the status codes it hears (on the library's threads too).
class StatusLog final : public QNEventSink {
 public:
  int Notify(QNSubscriberList*, uint32_t event, const char*, uint32_t, uint32_t, uint32_t n,
             const PropertyList* lists) override {
    if (event != kEventStatus || n == 0 || lists[0].count == 0) return 0;
    std::lock_guard<std::mutex> hold(mutex_);
    codes_.push_back(static_cast<uint32_t>(lists[0].values[0].value));
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
  bool Heard(uint32_t code) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> codes_;
};

// The agent's host, whose clients can be found gone.
class Host final : public testing::FakeAgentHost {
 public:
  bool IsSenderAlive(const PTAddress& who) override {
    return std::find(gone.begin(), gone.end(), who) == gone.end();
  }
  std::vector<PTAddress> gone;
};

enum class Way { kCloseThenOpen, kClientGoneAnotherOpens, kRemovedAndAdded };
enum class When { kUnboundBefore, kUnbindingDuring, kUnbindingAfter };

constexpr uint32_t kReady = 10001;
constexpr uint32_t kChanged = 40010;
const char kPrinterName[] = "Net printer";

struct Bed {
  // workers: of the control-protocol devices' work; ends: the pool their ends run on.
  explicit Bed(When when, size_t workers = 4, DeviceWorkPool& ends = DeviceEndPool())
      : work(workers),
        hold_at(when == When::kUnbindingDuring  ? "Unbind"
                : when == When::kUnbindingAfter ? "DeleteFromListA"
                                                 : "") {
    factory.Register(kDeviceKindDqtp, kHandleKindDqtp, [this, &ends](const DeviceAddressPair& a) {
      return std::make_unique<QNDqtpDevice>(clock, fake.library, a, kDeviceKindDqtp,
                                            work.MakeQueue(), ends);
    });
    // A network printer on a spooler port whose monitor and driver are of the control
    // protocol's kind.
    port_host.ports = {{"127.0.0.2:dq", "Net Monitor", 1}};
    port_host.monitors["Net Monitor"] = {4, 1, ":"};
    port_host.hosts["127.0.0.2"] = {127, 0, 0, 2};
    host.drivers["Net Driver"] = {"ZP-SIM 1000", 4};
    // The old device's end is held, once, at the call of the row.
    fake.on_call = [this](const std::string& call) {
      if (call != hold_at) return;
      std::unique_lock<std::mutex> hold(mutex);
      if (held) return;
      held = true;
      changed.wait(hold, [this] { return let_go; });
    };
  }
  ~Bed() {
    agent.Stop();
    agent.WaitForDeviceEnds(60000);
    fake.JoinCallbacks();
  }

  QNNetDevice* Device(uint32_t handle) { return agent.Registry()->FindDevice(handle); }
  // The device the only queue listens to.
  QNNetDevice* QueueDevice() {
    const auto& queues = agent.Queues();
    if (queues.size() != 1 || queues[0]->Ports().empty()) return nullptr;
    return queues[0]->Ports()[0].device;
  }
  uint32_t QueueHandle() { return agent.Queues().empty() ? 0 : agent.Queues()[0]->Handle(); }

  // The printer opened by `client` (or, by the spooler, as a printer queue) and `log`
  // subscribed to it; the device it runs on.
  QNNetDevice* Open(Way way, const PTAddress& client, StatusLog& log) {
    if (way == Way::kRemovedAndAdded) {
      host.printers = {{}};
      host.printers[0].name = kPrinterName;
      host.printers[0].driver = "Net Driver";
      host.printers[0].ports = "127.0.0.2:dq";
      agent.RefreshPrinters();
      EXPECT_EQ(agent.Subscribe(&log, QueueHandle(), nullptr, kEventStatus, 0), 0);
      return QueueDevice();
    }
    uint8_t info[kObjectInfoSize];
    EXPECT_EQ(agent.OpenPort(client, testing::LoopbackAddress(2), kDeviceKindDqtp, info), 0);
    const uint32_t handle = LoadLe32(info);
    EXPECT_EQ(agent.Subscribe(&log, handle, nullptr, kEventStatus, 0), 0);
    return Device(handle);
  }
  // The old device goes as the row's way has it.
  void Close(Way way, const PTAddress& client, QNNetDevice* device) {
    switch (way) {
      case Way::kCloseThenOpen:
        EXPECT_EQ(agent.ClosePort(client, device->DeviceHandle()), 0);
        break;
      case Way::kClientGoneAnotherOpens:
        host.gone.push_back(client);
        agent.OnTimer();
        break;
      case Way::kRemovedAndAdded:
        host.printers.clear();
        agent.RefreshPrinters();
        break;
    }
  }
  void LetGo() {
    std::lock_guard<std::mutex> hold(mutex);
    let_go = true;
    changed.notify_all();
  }

  testing::FakeClock clock{1000};
  Host host;
  testing::FakePortHost port_host;
  DeviceFactory factory;
  testing::FakeDqtpLibrary fake;
  DeviceWorkPool work;
  QNAgent agent{clock, host, port_host, factory};
  const std::string hold_at;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, let_go = false;
};

// The calls after the first that names `first`, up to the end.
std::vector<std::string> From(const std::vector<std::string>& calls, const std::string& first) {
  auto at = std::find(calls.begin(), calls.end(), first);
  return std::vector<std::string>(at, calls.end());
}

// The new device comes up (the ready status heard, its events registered), and it bound
// once, after the old device's unbind. Returns it, or null when it did not.
QNDqtpDevice* CameUpAfterTheOldUnbind(Bed& bed, QNNetDevice* device, StatusLog& log) {
  auto* dqtp = static_cast<QNDqtpDevice*>(device);
  const bool up = WaitUntil([&] {
    return Seen(log.Heard(kReady) && dqtp->IsRegistered())
           << "ready status heard: " << log.Heard(kReady)
           << ", registered: " << dqtp->IsRegistered();
  });
  EXPECT_TRUE(up) << "the new device never came up";
  if (!up) return nullptr;
  const std::vector<std::string> calls = From(bed.fake.TakeCalls(), "Unbind");
  EXPECT_FALSE(calls.empty()) << "the old device never unbound";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Bind"), 1) << "bound before the unbind";
  return dqtp;
}

void ReopenWhileTheOldDeviceEnds(Way way, When when) {
  Bed bed(when);
  ASSERT_GE(bed.agent.Start(), 0);
  const PTAddress first = testing::Address("CLIENT", 3001);
  const PTAddress second =
      way == Way::kClientGoneAnotherOpens ? testing::Address("OTHER", 3002) : first;
  StatusLog old_log, new_log;
  QNNetDevice* old_device = bed.Open(way, first, old_log);
  ASSERT_NE(old_device, nullptr);
  auto* old_dqtp = static_cast<QNDqtpDevice*>(old_device);
  ASSERT_TRUE(WaitUntil([&] {
    return Seen(old_log.Heard(kReady) && bed.fake.Registered())
           << "ready status heard: " << old_log.Heard(kReady)
           << ", registered: " << bed.fake.Registered();
  })) << "the first device never came up";
  const dqtp::DqtpEndPointHandle old_end_point = old_dqtp->EndPoint();
  bed.fake.TakeCalls();

  bed.Close(way, first, old_device);
  if (when == When::kUnboundBefore) {
    ASSERT_TRUE(WaitUntil([&] { return !bed.fake.IsOpen(old_end_point); }))
        << "the old device's end point stayed open";
  }
  QNNetDevice* device = bed.Open(way, second, new_log);
  ASSERT_NE(device, nullptr);
  if (when != When::kUnboundBefore) {
    // The new device has come to bind: it bound (sharing the old end point) or waits for
    // the old device to let the printer's end point go. Then the old end goes on.
    EXPECT_TRUE(WaitUntil([&] {
      return Seen(bed.fake.Binds() >= 2 || bed.fake.library.owners->Waiting() >= 1)
             << bed.fake.Binds() << " binds, " << bed.fake.library.owners->Waiting()
             << " waiting for the end point";
    })) << "the new device never came to bind";
    bed.LetGo();
  }
  ASSERT_TRUE(bed.agent.WaitForDeviceEnds(60000)) << "the old device never ended";
  // The old device unbound before the new one bound, and the new one's end point is open.
  QNDqtpDevice* dqtp = CameUpAfterTheOldUnbind(bed, device, new_log);
  ASSERT_NE(dqtp, nullptr);
  EXPECT_TRUE(bed.fake.IsOpen(dqtp->EndPoint())) << "the new device's end point was closed";
  EXPECT_EQ(bed.fake.OpenEndPoints(), 1u);

  // A read is answered with the printer's value.
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  PropertyValue none{};
  PropertyList product{prop::kProduct, 16, 0, &none};
  ASSERT_EQ(device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
                endpoint, 1, bed.clock.Now(), testing::Lists(1, &product)))),
            0);
  ASSERT_TRUE(WaitUntil([&] { return !transport.Sent().empty(); })) << "the read was not answered";
  EXPECT_EQ(transport.Sent()[0].status, 0);
  EXPECT_NE(testing::DescribeLists(transport.Sent()[0].bytes).find("ZP-SIM 1000"),
            std::string::npos)
      << testing::DescribeLists(transport.Sent()[0].bytes);

  // A status change reaches the new subscriber through the printer's event report.
  bed.fake.SendEvents({{3, 601, 0, testing::FakeDqtpLibrary::StatusOctets(1, kChanged, 0)}});
  EXPECT_TRUE(WaitUntil([&] { return new_log.Heard(kChanged); }))
      << "the status change did not reach the new subscriber";

  if (way == Way::kRemovedAndAdded)
    bed.agent.Unsubscribe(new_log, bed.QueueHandle());
  else
    bed.agent.Unsubscribe(new_log, device->DeviceHandle());
}

TEST(DeviceReopen, AnOldDevicesEndNeverClosesTheNewDevicesEndPoint) {
  const struct {
    Way way;
    const char* what;
  } ways[] = {{Way::kCloseThenOpen, "a client's close, then its open"},
              {Way::kClientGoneAnotherOpens, "a client found gone, then another's open"},
              {Way::kRemovedAndAdded, "the spooler printer removed, then added again"}};
  const struct {
    When when;
    const char* what;
  } whens[] = {{When::kUnboundBefore, "the old unbind before the new bind"},
               {When::kUnbindingDuring, "the old unbind in progress at the new bind"},
               {When::kUnbindingAfter, "the old unbind after the new bind"}};
  for (const auto& w : ways) {
    for (const auto& t : whens) {
      SCOPED_TRACE(std::string(w.what) + ", " + t.what);
      ReopenWhileTheOldDeviceEnds(w.way, t.when);
    }
  }
}

// The old device's unbind does not return (the library holds it): the new device's work
// waits for the printer's address all that time, and still a client's request and an
// identity read it took are answered once the request's age bound has passed, at the
// agent's next tick: with the time-out error, the printer's address being held.
TEST(DeviceReopen, RequestsKeptForTheAddressAreAnsweredWithinTheirBound) {
  testing::FakeTransport transport;  // outlives the device's work, which answers through it
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  Bed bed(When::kUnbindingDuring);
  ASSERT_GE(bed.agent.Start(), 0);
  const PTAddress client = testing::Address("CLIENT", 3001);
  StatusLog old_log, new_log;
  QNNetDevice* old_device = bed.Open(Way::kCloseThenOpen, client, old_log);
  ASSERT_NE(old_device, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return bed.fake.Registered(); })) << "the first device never came up";
  bed.Close(Way::kCloseThenOpen, client, old_device);
  QNNetDevice* device = bed.Open(Way::kCloseThenOpen, client, new_log);
  ASSERT_NE(device, nullptr);
  DqtpEndPointOwners& owners = *bed.fake.library.owners;
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(bed.mutex);
    return Seen(bed.held && owners.Waiting() == 1)
           << "old unbind held: " << bed.held << ", " << owners.Waiting() << " waiting";
  })) << "the new device never came to wait for the old device's unbind";

  PropertyValue none{};
  PropertyList product{prop::kProduct, 16, 0, &none};
  ASSERT_EQ(device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
                endpoint, 1, bed.clock.Now(), testing::Lists(1, &product)))),
            0);
  std::atomic<int32_t> identity{testing::kIdentityNotAnswered};
  device->ReadIdentity(std::make_shared<DiscoveredDevice>(),
                       [&](int32_t result) { identity = result; });
  bed.clock.Advance(kRequestMaximumAgeMs + 1);
  bed.agent.OnTimer();
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(!transport.Sent().empty() && identity != testing::kIdentityNotAnswered)
           << transport.Sent().size() << " request answered, identity "
           << (identity == testing::kIdentityNotAnswered ? "not answered" : "answered");
  }));
  if (!transport.Sent().empty()) {
    EXPECT_EQ(transport.Sent()[0].status, -1460);
  }
  EXPECT_EQ(identity, -1460);
  EXPECT_EQ(bed.fake.Binds(), 1u) << "bound while the old device held the address";
  bed.LetGo();
  ASSERT_TRUE(bed.agent.WaitForDeviceEnds(60000)) << "the old device never ended";
  bed.agent.Unsubscribe(new_log, device->DeviceHandle());
}

// The end pool cannot run the old device's end at once: its workers are all held (a
// job-language device's reports-off write on a stuck port, unbinds waiting for the
// completions they owe), or none could be started. A client closes the printer and opens
// it again meanwhile: the new device waits for the printer's address without holding a
// worker of the control-protocol devices' work (another printer comes up meanwhile on the
// one worker there is), and binds as soon as the old device has ended, with no poll to wait
// for (where no worker could be started, the waiting device's next tick has the end pool try
// again). A new device that goes while it waits stops waiting at once.
enum class EndPool { kWorkersHeld, kNoWorkerStarts };
enum class Then { kComesUp, kGoesWhileItWaits };

void ReopenBehindABusyEndPool(EndPool state, Then then) {
  std::atomic<bool> starts{state == EndPool::kWorkersHeld};
  DeviceWorkPool ends(2, testing::StartsWhen(starts));
  testing::HeldWorkers workers;
  StatusLog old_log, new_log, other_log;  // they outlive the devices they hear
  Bed bed(When::kUnboundBefore, 1, ends);
  ASSERT_GE(bed.agent.Start(), 0);
  const PTAddress client = testing::Address("CLIENT", 3001);
  QNNetDevice* old_device = bed.Open(Way::kCloseThenOpen, client, old_log);
  ASSERT_NE(old_device, nullptr);
  ASSERT_TRUE(WaitUntil([&] {
    return Seen(old_log.Heard(kReady) && bed.fake.Registered())
           << "ready status heard: " << old_log.Heard(kReady)
           << ", registered: " << bed.fake.Registered();
  })) << "the first device never came up";
  if (state == EndPool::kWorkersHeld) {
    ASSERT_TRUE(workers.Hold(ends, 2));
  }
  const auto old_context = reinterpret_cast<uintptr_t>(old_device);
  bed.Close(Way::kCloseThenOpen, client, old_device);
  QNNetDevice* device = bed.Open(Way::kCloseThenOpen, client, new_log);
  ASSERT_NE(device, nullptr);
  DqtpEndPointOwners& owners = *bed.fake.library.owners;
  ASSERT_TRUE(WaitUntil([&] { return Seen(owners.Waiting() == 1) << owners.Waiting() << " waiting"; }))
      << "the new device never came to wait for the printer's address";
  EXPECT_EQ(bed.fake.Binds(), 1u) << "the new device bound while the old one held the address";
  bed.fake.TakeCalls();
  if (then == Then::kGoesWhileItWaits) {
    EXPECT_EQ(bed.agent.ClosePort(client, device->DeviceHandle()), 0);
    EXPECT_EQ(owners.Waiting(), 0u) << "the device that went still waits for the address";
  } else {
    // Another printer, on the one worker of the devices' work.
    uint8_t info[kObjectInfoSize];
    ASSERT_EQ(bed.agent.OpenPort(client, testing::LoopbackAddress(3), kDeviceKindDqtp, info), 0);
    ASSERT_EQ(bed.agent.Subscribe(&other_log, LoadLe32(info), nullptr, kEventStatus, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return other_log.Heard(kReady); }))
        << "another printer did not come up while the new device waited";
  }
  // The end pool gets to the old device's end.
  if (state == EndPool::kWorkersHeld) {
    workers.LetGo();
  } else {
    starts = true;
    bed.clock.Advance(3000);
    bed.agent.OnTimer();
  }
  ASSERT_TRUE(bed.agent.WaitForDeviceEnds(60000)) << "the old device never ended";
  if (then == Then::kGoesWhileItWaits) {
    const std::vector<std::string> calls = bed.fake.TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Bind"), 0) << "the device that went bound";
    EXPECT_EQ(bed.fake.OpenEndPoints(), 0u);
    return;
  }
  ASSERT_NE(CameUpAfterTheOldUnbind(bed, device, new_log), nullptr);
  EXPECT_EQ(bed.fake.OpenEndPoints(), 2u);
  // The printer's reports reach the new device (and the other printer's), never the old
  // device's context.
  const size_t before = bed.fake.Delivered().size();
  bed.fake.SendEvents({{3, 601, 0, testing::FakeDqtpLibrary::StatusOctets(1, kChanged, 0)}});
  EXPECT_TRUE(WaitUntil([&] { return new_log.Heard(kChanged); }));
  const std::vector<uintptr_t> delivered = bed.fake.Delivered();
  EXPECT_EQ(std::count(delivered.begin() + static_cast<std::ptrdiff_t>(before), delivered.end(),
                       old_context),
            0);
  bed.agent.Unsubscribe(new_log, device->DeviceHandle());
}

TEST(DeviceReopen, BehindABusyEndPoolTheNewDeviceBindsOnceTheOldOneHasEnded) {
  const struct {
    EndPool state;
    Then then;
    const char* what;
  } rows[] = {
      {EndPool::kWorkersHeld, Then::kComesUp, "the end pool's workers held"},
      {EndPool::kNoWorkerStarts, Then::kComesUp, "no worker of the end pool starts"},
      {EndPool::kWorkersHeld, Then::kGoesWhileItWaits,
       "the end pool's workers held, the new device goes while it waits"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ReopenBehindABusyEndPool(row.state, row.then);
  }
}

}  // namespace
}  // namespace zp
