#include "agent/portable/agent_counts.h"

#include <gtest/gtest.h>

#include <memory>

#include "agent/portable/client_sink.h"
#include "agent/portable/qn_agent.h"
#include "agent/tests/agent_object_fakes.h"
#include "agent/tests/agent_test_fakes.h"
#include "base/portable/byte_io.h"

namespace zp {
namespace {

using testing::Address;

// A device whose work queue holds as many items as the test says.
class QueuedDevice : public QNNetDevice {
 public:
  QueuedDevice(TickClock& clock, const DeviceAddressPair& address)
      : QNNetDevice(clock, address, "XKD") {}
  size_t WorkWaiting() override { return waiting; }
  size_t waiting = 0;
};

struct CountsFixture {
  testing::FakeClock clock;
  testing::FakeAgentHost host;
  testing::FakePortHost port_host;
  DeviceFactory factory;
  testing::RecordingSink other;  // a sink of no client; outlives the agent's lists
  QNAgent agent{clock, host, port_host, factory};
  QueuedDevice* device = nullptr;

  CountsFixture() {
    factory.Register(kDeviceKindXkd, kHandleKindXkd, [this](const DeviceAddressPair& a) {
      auto made = std::make_unique<QueuedDevice>(clock, a);
      device = made.get();
      return made;
    });
    port_host.ports = {{"LPT1:", "Local Monitor", 1}};
    port_host.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
    host.drivers["Drv"] = {"T10", 1};
    SpoolerPrinter printer;
    printer.name = "One";
    printer.driver = "Drv";
    printer.ports = "LPT1:";
    printer.attributes = kPrinterAttributeEnableBidi;  // its local port is heard: a device
    host.printers = {printer};
  }
  static QNClientSink* ClientOf(const PTAddress& who, uint32_t handle) {
    return new QNClientSink(std::make_unique<QNClientTarget>(QNClientTarget{who, nullptr, handle}));
  }
};

// What clients take shows in the counts, and goes from them with the clients: one client
// subscribed twice is one client; a device reference makes its holder a client; a printer
// queue's own subscription to its device is no client's; the device's waiting work is its
// queue's.
TEST(AgentCounts, FollowWhatClientsHold) {
  CountsFixture f;
  ASSERT_EQ(f.agent.Start(), 1);
  ASSERT_NE(f.device, nullptr);
  const uint32_t queue = f.agent.Queues()[0]->Handle();
  const uint32_t device = f.device->DeviceHandle();
  const PTAddress a = Address("A", 3001), b = Address("B", 3002), c = Address("C", 3003);
  ASSERT_EQ(f.agent.Subscribe(CountsFixture::ClientOf(a, queue), queue, nullptr, 3, 0), 0);
  ASSERT_EQ(f.agent.Subscribe(CountsFixture::ClientOf(a, device), device, nullptr, 3, 0), 0);
  ASSERT_EQ(f.agent.Subscribe(CountsFixture::ClientOf(b, device), device, nullptr, 3, 0), 0);
  ASSERT_EQ(f.agent.Subscribe(&f.other, queue, nullptr, 3, 0), 0);
  DeviceAddressPair pair{};
  ASSERT_NE(f.agent.PortList().FindPortAddress("LPT1:", &pair), 0u);
  pair.kind = kAddressLocalJobLanguage;
  uint8_t info[240];
  ASSERT_EQ(f.agent.OpenPort(c, pair, "XKD", info), 0);
  ASSERT_EQ(LoadLe32(info), device);
  f.device->waiting = 4;

  AgentCounts counts = CountAgent(f.agent, 2);
  EXPECT_EQ(counts.clients, 3u);
  EXPECT_EQ(counts.subscriptions, 3u);
  EXPECT_EQ(counts.port_references, 1u);
  EXPECT_EQ(counts.requests_waiting, 2u);
  ASSERT_EQ(counts.devices.size(), 1u);
  EXPECT_EQ(counts.devices[0].handle, device);
  EXPECT_EQ(counts.devices[0].waiting, 4u);
  EXPECT_EQ(counts.devices[0].subscribers, 3u);  // a, b and the printer queue

  // The clients leave: a unsubscribes from both, b's subscription goes, c releases its port.
  QNClientSink leaving_a(std::make_unique<QNClientTarget>(QNClientTarget{a, nullptr, 0}));
  QNClientSink leaving_b(std::make_unique<QNClientTarget>(QNClientTarget{b, nullptr, 0}));
  EXPECT_EQ(f.agent.Unsubscribe(leaving_a, queue), 0);
  EXPECT_EQ(f.agent.Unsubscribe(leaving_a, device), 0);
  EXPECT_EQ(f.agent.Unsubscribe(leaving_b, device), 0);
  EXPECT_EQ(f.agent.ClosePort(c, device), 0);
  f.device->waiting = 0;
  counts = CountAgent(f.agent, 0);
  EXPECT_EQ(counts.clients, 0u);
  EXPECT_EQ(counts.subscriptions, 0u);
  EXPECT_EQ(counts.port_references, 0u);
  ASSERT_EQ(counts.devices.size(), 1u);
  EXPECT_EQ(counts.devices[0].subscribers, 1u);  // the printer queue's own
}

}  // namespace
}  // namespace zp
