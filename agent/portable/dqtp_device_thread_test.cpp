// Thread checks of the control-protocol device under ThreadSanitizer (a program of its own,
// see agent_core_thread_test.cpp): the last subscriber expires on the window thread while
// the library's callback thread delivers a status report to that subscriber. Expiring
// closes the device, whose unbind waits for the callback; the callback must finish without
// the window thread, so nothing may hold a lock across the two. A watchdog fails the run on
// a deadlock. Devices whose subscribe runs on their own work thread go (the agent stopping)
// while that work waits for the printer, with the window thread taking requests meanwhile;
// a silent printer's requests wait on its own device while another device answers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/printer_addresses.h"
#include "agent/portable/thread_check.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/dqtp_device.h"
#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"
#include "agent/tests/fake_dqtp_library.h"

namespace zp {
namespace {

using testing::WaitUntil;

using testing::Check;
using testing::NewPropertyReadReply;
using ReplyList = std::vector<std::pair<uint32_t, int32_t>>;

// The replies sent: sequence number and status, in the order sent.
ReplyList Replies(testing::FakeTransport& transport) {
  ReplyList out;
  for (const testing::SentMessage& m : transport.Sent())
    if (m.reply) out.emplace_back(m.Param(), m.status);
  return out;
}

DeviceAddressPair Printer() { return testing::LoopbackAddress(46); }

// A subscriber whose delivery stays inside Notify until the window thread has started to
// expire it, so that the callback is in flight while the device closes.
class SlowSink final : public QNEventSink {
 public:
  int Notify(QNSubscriberList*, uint32_t event, const char*, uint32_t, uint32_t, uint32_t,
             const PropertyList*) override {
    if (event != kEventStatus) return 0;
    inside = true;
    WaitUntil([&] { return expiring.load(); });
    ++delivered;
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
  void Release(int) override { released = true; }
  std::atomic<bool> inside{false}, expiring{false}, released{false};
  std::atomic<int> delivered{0};
};

void ExpireWhileCallbackRuns() {
  for (int round = 0; round < 20; ++round) {
    testing::FakeClock clock(1000);
    testing::FakeDqtpLibrary fake;
    SlowSink sink;
    sink.expiring = true;  // the first report, the subscribe's, goes through at once
    {
      QNDqtpDevice device(clock, fake.library, Printer(), "DQTP");
      device.Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 1000);
      fake.JoinCallbacks();
      sink.inside = false;
      sink.expiring = false;  // the next one stays in flight until the expiry has begun
      fake.SendEvents({{3, 601, 0, testing::FakeDqtpLibrary::StatusOctets(0, 40000 + round, 1)}});
      Check(WaitUntil([&] { return sink.inside.load(); }),
            "the status report reached the subscriber");
      clock.Advance(2000);
      sink.expiring = true;
      static_cast<QNSubscriberList&>(device).Expire();  // last subscriber: Close, Unbind
      Check(!device.IsBound(), "the device closed with its last subscriber");
      Check(sink.released, "the expired subscriber was released");
    }
    Check(sink.delivered >= 2, "both reports were delivered");
  }
}

// Job events on the callback thread against refreshes on the device's work (the test's
// thread: the device's queue runs its work at once).
void JobEventsAgainstRefreshes() {
  testing::FakeClock clock(1000);
  testing::FakeDqtpLibrary fake;
  testing::FakeTransport transport;
  SlowSink sink;
  sink.expiring = true;
  QNDqtpDevice device(clock, fake.library, Printer(), "DQTP");
  device.Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 0);
  for (uint32_t i = 0; i < 50; ++i) {
    fake.AddJob(0x1000 + i, 4);
    fake.SendEvents({{2, 0x1000 + i, 7, {}}});
    fake.SendEvents({{2, 0x1000 + i, 9, {}}, {11, 0x1000 + i, 1, {}}});
    device.RefreshJobs();
    if (i % 3 == 0) fake.RemoveJob(0x1000 + i);
  }
  fake.JoinCallbacks();
  device.Unsubscribe(sink);
  Check(!device.IsBound(), "closed after the last subscriber left");
}

// The window thread subscribes, answers a request and polls while the device's thread
// waits in the subscribe's first read; then the device goes. Its destructor must end the
// link, drop the queued poll and wait for the subscribe, leaving nothing bound.
void DeviceGoesWhileItsSubscribeRuns(const std::function<std::unique_ptr<DeviceWorkQueue>()>& make_queue) {
  for (int round = 0; round < 10; ++round) {
    testing::FakeClock clock(1000);
    testing::FakeDqtpLibrary fake;
    testing::FakeTransport transport;
    auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
    // The printer answers the subscribe's read once the test lets it (going), or once the
    // device's end has begun (its unbind, on the thread that deletes the device).
    std::atomic<bool> inside{false}, going{false}, unbinding{false}, left{false};
    fake.on_call = [&](const std::string& call) {
      if (call == "Unbind") unbinding = true;
      if (call != "ListAttributes 601" || inside) return;
      inside = true;
      WaitUntil([&] { return going || unbinding; });
      left = true;
    };
    SlowSink sink;
    sink.expiring = true;
    auto device = std::make_unique<QNDqtpDevice>(clock, fake.library, Printer(), "DQTP",
                                                 make_queue());
    device->SetDeviceHandle(0x80040001);
    device->Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 0);
    Check(WaitUntil([&] { return inside.load(); }),
          "the subscribe's work reached the printer on the device's thread");
    // A poll (its period passed) and a property read meanwhile are taken at once, behind
    // the subscribe; the read is answered once by the time the device has gone.
    clock.Advance(120000);
    device->Poll(1);
    PropertyValue none{};
    PropertyList status{0x10003, 16, 0, &none};
    Check(device->GetPrinterData(testing::Owner(
              NewPropertyReadReply(endpoint, 1, clock.Now(), testing::Lists(1, &status)))) == 0 &&
              !left,
          "a property read returned while the subscribe waited for the printer");
    if (round % 2) going = true;  // the read answers before or after the destructor starts
    device.reset();
    going = true;
    fake.JoinCallbacks();
    const std::vector<std::string> calls = fake.TakeCalls();
    const auto binds = std::count(calls.begin(), calls.end(), std::string("Bind"));
    const auto unbinds = std::count(calls.begin(), calls.end(), std::string("Unbind"));
    Check(binds == unbinds, "every end point bound was unbound when the device went");
    Check(std::count(calls.begin(), calls.end(), std::string("ListObjectAttributes 201 x9")) <= 1,
          "the queued poll was dropped");
    const ReplyList replies = Replies(transport);
    Check(replies.size() == 1 && replies[0].first == 1, "the read was answered once");
  }
}

// A printer that does not answer holds its own device's requests only: a read to it
// returns to the window at once and is answered (the time-out's error) later, once; a
// second read to it waits its turn; a request to another device is answered meanwhile.
// Then the silent device goes with one read running and one queued.
void SilentPrinterHoldsOnlyItsOwnDevice() {
  testing::FakeClock clock(1000);
  testing::FakeDqtpLibrary fake;
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  DeviceWorkPool pool(2);
  DeviceAddressPair other_address = Printer();
  other_address.address[7] = 47;
  auto healthy = std::make_unique<QNDqtpDevice>(clock, fake.library, other_address, "DQTP",
                                                pool.MakeQueue());
  SlowSink sink;
  sink.expiring = true;
  healthy->Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 0);
  Check(WaitUntil([&] { return sink.delivered > 0; }), "the healthy printer was read");
  fake.JoinCallbacks();

  fake.answer_later = true;  // from here on no status read is answered until told
  auto silent = std::make_unique<QNDqtpDevice>(clock, fake.library, Printer(), "DQTP",
                                               pool.MakeQueue());
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  Check(silent->GetPrinterData(testing::Owner(
            NewPropertyReadReply(endpoint, 1, clock.Now(), testing::Lists(1, &status)))) == 0,
        "the read to the silent printer was taken");
  Check(silent->GetPrinterData(testing::Owner(
            NewPropertyReadReply(endpoint, 2, clock.Now(), testing::Lists(1, &status)))) == 0,
        "the second read to it was taken");
  Check(WaitUntil([&] { return fake.Waiting() == 1; }), "the first read waits for the printer");
  Check(healthy->EnumJobs(testing::Owner(testing::NewClientReply(
            endpoint, QNRQ_ENUM_JOBS, clock.Now(), 0, 3, testing::Numbers({0, 9, 1})))) == 0,
        "job list taken");
  Check(WaitUntil([&] { return Replies(transport).size() == 1; }) &&
            Replies(transport) == ReplyList{{3, 0}},
        "the other device answered while the silent one waited");

  fake.AnswerWaiting(20);  // the printer's time-out
  Check(WaitUntil([&] { return Replies(transport).size() == 2; }) &&
            Replies(transport)[1] == std::make_pair(1u, int32_t{-1460}),
        "the first read was answered with the time-out's error");
  Check(WaitUntil([&] { return fake.Waiting() == 1; }), "then the second read waits its turn");
  Check(silent->GetPrinterData(testing::Owner(
            NewPropertyReadReply(endpoint, 4, clock.Now(), testing::Lists(1, &status)))) == 0,
        "a third read was taken");
  silent.reset();  // the device goes: its running read ends, the queued one is not run
  fake.JoinCallbacks();
  ReplyList replies = Replies(transport);
  std::sort(replies.begin(), replies.end());
  Check(replies == ReplyList{{1, -1460}, {2, -1460}, {3, 0}, {4, kAgentNotAvailable}},
        "every read was answered once");
  healthy.reset();
}

// The identity read of a watched printer (discovery, a job's model check) is answered
// before it returns while the device's work waits for that printer.
void IdentityDoesNotWaitForTheDevicesWork() {
  testing::FakeClock clock(1000);
  testing::FakeDqtpLibrary fake;
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  DeviceWorkPool pool(2);
  auto device = std::make_unique<QNDqtpDevice>(clock, fake.library, Printer(), "DQTP",
                                               pool.MakeQueue());
  SlowSink sink;
  sink.expiring = true;
  device->Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 0);
  Check(WaitUntil([&] { return sink.delivered > 0; }), "the printer was read");
  fake.JoinCallbacks();
  fake.answer_later = true;
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  device->GetPrinterData(
      testing::Owner(NewPropertyReadReply(endpoint, 1, clock.Now(), testing::Lists(1, &status))));
  Check(WaitUntil([&] { return fake.Waiting() == 1; }), "the read waits for the printer");
  DiscoveredDevice identity{};
  Check(testing::ReadIdentityAtOnce(*device, &identity) == 0 && Replies(transport).empty() &&
            std::string(identity.model) == "ZP-SIM 1000",
        "the identity was answered while the read waited");
  fake.AnswerWaiting(20);
  Check(WaitUntil([&] { return Replies(transport).size() == 1; }), "the read was answered");
  device.reset();
}

// Devices sharing two workers: each device's items touch its own unguarded state, so two of
// them running at once, or out of order, shows; some devices stop while their work runs.
void PooledDevicesRunSeriallyAndStopWhileRunning() {
  DeviceWorkPool pool(2);
  for (int round = 0; round < 5; ++round) {
    struct Device {
      std::unique_ptr<DeviceWorkQueue> queue;
      std::vector<int> ran;  // read once the device is stopped
      std::atomic<int> count{0};
    };
    std::vector<Device> devices(6);
    for (auto& device : devices) device.queue = pool.MakeQueue();
    for (int item = 0; item < 30; ++item)
      for (auto& device : devices)
        device.queue->Post([&device, item] {
          device.ran.push_back(item);
          ++device.count;
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
    for (size_t i = 0; i < devices.size(); i += 2) devices[i].queue->Stop();
    for (size_t i = 1; i < devices.size(); i += 2)
      WaitUntil([&] { return devices[i].count == 30; });
    for (auto& device : devices) {
      device.queue->Stop();
      bool in_order = true;
      for (size_t i = 0; i < device.ran.size(); ++i)
        in_order = in_order && device.ran[i] == static_cast<int>(i);
      Check(in_order, "each device's items ran in the order posted");
    }
    for (size_t i = 1; i < devices.size(); i += 2)
      Check(devices[i].ran.size() == 30, "the devices not stopped ran all their items");
  }
}

}  // namespace
}  // namespace zp

int main() {
  return zp::testing::RunThreadChecks(
      [] {
        zp::ExpireWhileCallbackRuns();
        zp::JobEventsAgainstRefreshes();
        zp::DeviceGoesWhileItsSubscribeRuns([] { return zp::MakeThreadWorkQueue(); });
        zp::DeviceWorkPool pool(2);
        zp::DeviceGoesWhileItsSubscribeRuns([&pool] { return pool.MakeQueue(); });
        zp::PooledDevicesRunSeriallyAndStopWhileRunning();
        zp::SilentPrinterHoldsOnlyItsOwnDevice();
        zp::IdentityDoesNotWaitForTheDevicesWork();
      },
      "control-protocol device thread checks passed");
}
