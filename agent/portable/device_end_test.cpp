// A device that goes while its work waits for its printer, or idle while the printer holds
// what its end sends: the agent window hands the device's end over (QNNetDevice::End) and
// returns at once, whatever the work waits in; the wait is called off where it can be (an
// end point unbound, a completion wait or a reply wait ended) and the device is deleted after
// the item in progress, on its thread, or on the end pool's. One table over the waits of the
// three device kinds; nothing of an end (an unbind, a port write) runs on the window's
// thread. And the end of many devices runs on the end pool's few threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/portable/device_registry.h"
#include "agent/portable/device_work_queue.h"
#include "agent/portable/dqtp_device.h"
#include "agent/portable/mib_device.h"
#include "agent/portable/xkd_device.h"
#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/fake_dqtp_library.h"
#include "agent/tests/mib_test_fakes.h"
#include "agent/tests/printer_addresses.h"
#include "agent/tests/xkd_device_fakes.h"
#include "base/portable/error_numbers.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using testing::NullSink;
using test::Seen;
using testing::WaitUntil;

using testing::FakeClock;

// A wait the test holds until it lets go (a bind, a port read: nothing cuts them short).
class Gate {
 public:
  void Hold() {
    std::unique_lock<std::mutex> hold(mutex_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::minutes(1), [this] { return inside_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool open_ = false;
};

// One row: a device whose work is brought into a wait for its printer.
struct DeviceInAWait {
  virtual ~DeviceInAWait() = default;
  // Makes the device and brings its work into the wait; the device it made.
  virtual QNNetDevice* Start() = 0;
  // Lets a wait go that no call-off can cut short (nothing for the others).
  virtual void LetGo() {}
  virtual bool NeedsLetGo() const { return false; }
  // What must hold once the device has ended; `window`: the thread End was called on.
  virtual void CheckAfterEnd() {}
  virtual void CheckNothingRanOn(std::thread::id window) {}
};

// Ends the device from a thread of its own, as the agent window would: End returns while
// the wait is still held, and the device ends on its work afterwards: by itself where the
// wait was called off, once the test lets it go where it cannot be.
void EndWithoutWaiting(DeviceInAWait& row) {
  QNNetDevice* device = row.Start();
  ASSERT_NE(device, nullptr);
  std::atomic<bool> ended{false};
  std::thread::id window_thread;
  auto window = std::async(std::launch::async, [&] {
    window_thread = std::this_thread::get_id();
    device->End([&] { ended = true; });
  });
  const bool returned = window.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the window waited for the printer";
  if (row.NeedsLetGo()) {
    EXPECT_FALSE(ended) << "the device ended before the wait it is in was let go";
    row.LetGo();
  }
  window.wait();
  EXPECT_TRUE(WaitUntil([&] { return ended.load(); })) << "the device never ended";
  row.CheckAfterEnd();
  row.CheckNothingRanOn(window_thread);
}

// --- control protocol ----------------------------------------------------------------

struct DqtpRow : DeviceInAWait {
  FakeClock clock{1000};
  testing::FakeDqtpLibrary fake;
  DeviceWorkPool pool{2};
  NullSink sink;
  ~DqtpRow() override { fake.JoinCallbacks(); }
  QNDqtpDevice* NewDevice() {
    auto* device = new QNDqtpDevice(clock, fake.library, testing::LoopbackAddress(46), kDeviceKindDqtp,
                                    pool.MakeQueue());
    device->SetDeviceHandle(0x80040001);
    return device;
  }
  // No unbind ran on the window's thread.
  void CheckNothingRanOn(std::thread::id window) override {
    const std::vector<std::thread::id> unbinds = fake.CallersOf("Unbind");
    EXPECT_FALSE(unbinds.empty());
    EXPECT_EQ(std::count(unbinds.begin(), unbinds.end(), window), 0) << "unbound on the window";
  }
  // The library calls made after the one named (the steps the work took after it).
  std::vector<std::string> CallsAfter(const std::string& call) {
    const std::vector<std::string> calls = fake.TakeCalls();
    auto at = std::find(calls.begin(), calls.end(), call);
    return at == calls.end() ? calls : std::vector<std::string>(at + 1, calls.end());
  }
};

// A subscribe inside the library's bind: the bind cannot be cut, so the work returns when
// it does; the end point it got is given up and no step of the subscribe follows.
struct DqtpInABind final : DqtpRow {
  Gate bind;
  QNNetDevice* Start() override {
    fake.on_call = [this](const std::string& call) {
      if (call == "Bind") bind.Hold();
    };
    QNDqtpDevice* device = NewDevice();
    device->Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 0);
    EXPECT_TRUE(bind.WaitInside());
    return device;
  }
  bool NeedsLetGo() const override { return true; }
  void LetGo() override { bind.Open(); }
  void CheckAfterEnd() override {
    EXPECT_EQ(CallsAfter("Bind"), std::vector<std::string>{"Unbind"});
  }
};

// A subscribe inside a synchronous call (the read of the printer's job list): the unbind
// ends the call, the registration sent before is withdrawn, and no later step is taken.
struct DqtpInASynchronousCall final : DqtpRow {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, unbound = false;
  QNNetDevice* Start() override {
    fake.on_call = [this](const std::string& call) {
      std::unique_lock<std::mutex> hold(mutex);
      if (call == "Unbind") {
        unbound = true;
        changed.notify_all();
      } else if (call == kJobListRead) {
        inside = true;
        changed.notify_all();
        changed.wait(hold, [this] { return unbound; });  // the library answers at the unbind
      }
    };
    QNDqtpDevice* device = NewDevice();
    device->Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 0);
    std::unique_lock<std::mutex> hold(mutex);
    EXPECT_TRUE(changed.wait_for(hold, std::chrono::minutes(1), [this] { return inside; }));
    return device;
  }
  void CheckAfterEnd() override {
    EXPECT_EQ(CallsAfter(kJobListRead), (std::vector<std::string>{"DeleteFromListA", "Unbind"}));
  }
  static constexpr char kJobListRead[] = "ListObjectAttributes 201 x9";
};

// A subscribe inside its event registration, which the end waits for (the printer's answer,
// at the latest the library's time-out) so that the withdrawal reaches the printer after
// it: then the registration is withdrawn, the end point unbound, and no later step taken.
struct DqtpInARegistration final : DqtpRow {
  Gate registration;
  QNNetDevice* Start() override {
    fake.on_call = [this](const std::string& call) {
      if (call == "AppendToList") registration.Hold();
    };
    QNDqtpDevice* device = NewDevice();
    device->Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 0);
    EXPECT_TRUE(registration.WaitInside());
    return device;
  }
  bool NeedsLetGo() const override { return true; }
  void LetGo() override { registration.Open(); }
  void CheckAfterEnd() override {
    EXPECT_EQ(CallsAfter("AppendToList"), (std::vector<std::string>{"DeleteFromListA", "Unbind"}));
    EXPECT_EQ(fake.PrinterRegistrations(), 0u);
  }
};

// A property read waiting for its completion; the client is answered once.
struct DqtpReadInACompletionWait : DqtpRow {
  testing::FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  QNNetDevice* Start() override {
    fake.answer_later = true;
    QNDqtpDevice* device = NewDevice();
    EXPECT_EQ(device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
                  endpoint, 1, clock.Now(), testing::Lists(1, &status)))),
              0);
    EXPECT_TRUE(WaitUntil([&] { return Seen(fake.Waiting() == 1) << fake.Waiting() << " waiting"; }))
        << "the read never reached the printer";
    EXPECT_EQ(device->RequestFigures().carried_out, 1u);  // the read it counts as begun
    return device;
  }
  void CheckAnsweredOnce(int32_t with) {
    const auto sent = transport.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].status, with);
  }
};

// The library drops the read's completion when the end point is closed for good: the
// call-off ends the wait.
struct DqtpInACompletionWait final : DqtpReadInACompletionWait {
  QNNetDevice* Start() override {
    fake.unbind_answers_waiting = false;
    return DqtpReadInACompletionWait::Start();
  }
  void CheckAfterEnd() override { CheckAnsweredOnce(kAgentNotAvailable); }
};

// The library's unbind returns only once the callbacks it owes have ended (it looks at its
// callback threads at its manager's tick): the unbind that calls the wait off is not the
// window's to wait for. The read is answered with the time-out its completion carries.
struct DqtpUnbindWaitingForCallbacks final : DqtpReadInACompletionWait {
  Gate unbind;
  QNNetDevice* Start() override {
    fake.on_call = [this](const std::string& call) {
      if (call == "Unbind") unbind.Hold();
    };
    return DqtpReadInACompletionWait::Start();
  }
  bool NeedsLetGo() const override { return true; }
  void LetGo() override { unbind.Open(); }
  void CheckAfterEnd() override { CheckAnsweredOnce(-kErrorTimeout); }
};

// Bound and registered, with nothing in progress, while the library's unbind waits for its
// callbacks (an event report's, or a completion's, until its manager's tick): that wait is
// not the window's either.
struct DqtpIdleUnbindWaitingForCallbacks final : DqtpRow {
  Gate unbind;
  QNNetDevice* Start() override {
    // Its work runs at once, on the caller's thread: the subscribe is done on return.
    auto* device = new QNDqtpDevice(clock, fake.library, testing::LoopbackAddress(46), kDeviceKindDqtp,
                                    MakeInlineWorkQueue());
    device->Subscribe(&sink, nullptr, kEventStatus | kEventJobs, 0);
    EXPECT_TRUE(device->IsBound());
    fake.on_call = [this](const std::string& call) {
      if (call == "Unbind") unbind.Hold();
    };
    return device;
  }
  bool NeedsLetGo() const override { return true; }
  void LetGo() override { unbind.Open(); }
};

// --- job language ----------------------------------------------------------------------

// A property read's collect inside a port read: the read cannot be cut, so the collect
// leaves after it; the client is answered once and the port is closed.
struct XkdInAPortRead final : DeviceInAWait {
  FakeClock clock{5000};
  FakeClock port_time{5000};
  testing::FakePrinter printer;
  testing::CoreParser parser;
  testing::FakeHost host{port_time};
  DeviceWorkPool pool{2};
  testing::FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  const PropertyList asked{prop::kStatusCode, 0, 0, nullptr};
  Gate read;
  std::atomic<bool> asked_printer{false};
  QNNetDevice* Start() override {
    printer.clock = &port_time;
    printer.on_write = [this](const std::string&) { asked_printer = true; };
    printer.on_read = [this] {
      if (asked_printer) read.Hold();
    };
    auto* device = new QNXkdDevice(clock, testing::LptAddress(1), kDeviceKindXkd,
                                   std::make_unique<testing::FakePort>(printer), parser, host,
                                   pool.MakeQueue());
    EXPECT_EQ(device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
                  endpoint, 1, clock.Now(), testing::Lists(1, &asked)))),
              0);
    EXPECT_TRUE(read.WaitInside());
    EXPECT_EQ(device->RequestFigures().carried_out, 1u);
    return device;
  }
  bool NeedsLetGo() const override { return true; }
  void LetGo() override { read.Open(); }
  void CheckAfterEnd() override {
    const auto sent = transport.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].status, kAgentNotAvailable);
    EXPECT_FALSE(printer.open);
  }
};

// Idle, its reports on: the end switches them off, and the port holds that write (a printer
// that takes nothing, up to the port's 2 s write time-out). The client-less end writes on
// the end pool, not on the window.
struct XkdIdleInAPortWrite final : DeviceInAWait {
  FakeClock clock{5000};
  FakeClock port_time{5000};
  testing::FakePrinter printer;
  testing::CoreParser parser;
  testing::FakeHost host{port_time};
  NullSink sink;
  Gate write;
  std::atomic<bool> hold_writes{false};
  std::mutex mutex;
  std::vector<std::thread::id> writers;
  QNNetDevice* Start() override {
    printer.clock = &port_time;
    printer.on_write = [this](const std::string&) {
      if (!hold_writes) return;
      {
        std::lock_guard<std::mutex> hold(mutex);
        writers.push_back(std::this_thread::get_id());
      }
      write.Hold();
    };
    // Its work runs at once, on the caller's thread: the subscribe is done on return.
    auto* device = new QNXkdDevice(clock, testing::LptAddress(1), kDeviceKindXkd,
                                   std::make_unique<testing::FakePort>(printer), parser, host);
    device->Subscribe(&sink, nullptr, kEventStatus, 0);
    EXPECT_TRUE(device->ReportsOn());
    hold_writes = true;
    return device;
  }
  bool NeedsLetGo() const override { return true; }
  void LetGo() override { write.Open(); }
  void CheckAfterEnd() override { EXPECT_FALSE(printer.open); }
  void CheckNothingRanOn(std::thread::id window) override {
    std::lock_guard<std::mutex> hold(mutex);
    ASSERT_FALSE(writers.empty()) << "the end never switched the reports off";
    EXPECT_EQ(std::count(writers.begin(), writers.end(), window), 0) << "written on the window";
  }
};

// --- SNMP --------------------------------------------------------------------------------

// A property read waiting for the printer's reply: the device going ends the wait.
struct MibInAReplyWait final : DeviceInAWait {
  FakeClock clock{1000};
  testing::FakeMibLibrary library{&clock};
  QNMibManager manager{[] { return 1u; }};
  DeviceWorkPool pool{2};
  testing::GatedEvent* event = nullptr;
  testing::FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 1);
  PropertyList status{0x10003, 0, 0, nullptr};
  QNNetDevice* Start() override {
    MibProtoState record{kProtoUdp, 0, 0};
    manager.Start(library.Table(), 1, &record);
    auto gated = std::make_unique<testing::GatedEvent>(clock, library);
    event = gated.get();
    auto* device = new QNMibDevice(clock, &manager, testing::MibAddress(2), "MIB",
                                   std::move(gated), pool.MakeQueue());
    EXPECT_EQ(device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
                  endpoint, 1, clock.Now(), testing::Lists(1, &status)))),
              0);
    EXPECT_TRUE(event->WaitForWaiter());
    EXPECT_EQ(device->RequestFigures().carried_out, 1u);
    return device;
  }
  void CheckAfterEnd() override { EXPECT_EQ(transport.Sent().size(), 1u); }
};

TEST(DeviceEnd, TheWindowHandsAGoingDevicesEndToItsWork) {
  struct Row {
    const char* what;
    std::function<std::unique_ptr<DeviceInAWait>()> make;
  };
  const Row rows[] = {
      {"control protocol, in the bind", [] { return std::make_unique<DqtpInABind>(); }},
      {"control protocol, in a synchronous call",
       [] { return std::make_unique<DqtpInASynchronousCall>(); }},
      {"control protocol, in its event registration",
       [] { return std::make_unique<DqtpInARegistration>(); }},
      {"control protocol, in a completion wait",
       [] { return std::make_unique<DqtpInACompletionWait>(); }},
      {"control protocol, in a completion wait, its unbind waiting for the library's callbacks",
       [] { return std::make_unique<DqtpUnbindWaitingForCallbacks>(); }},
      {"control protocol, idle, its unbind waiting for the library's callbacks",
       [] { return std::make_unique<DqtpIdleUnbindWaitingForCallbacks>(); }},
      {"job language, in a port read", [] { return std::make_unique<XkdInAPortRead>(); }},
      {"job language, idle, its reports-off write held by the port",
       [] { return std::make_unique<XkdIdleInAPortWrite>(); }},
      {"SNMP, in a reply wait", [] { return std::make_unique<MibInAReplyWait>(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<DeviceInAWait> bed = row.make();
    EndWithoutWaiting(*bed);
  }
}

// The agent's stop ends every device at once: the control-protocol devices' ends (each an
// unbind, which may wait for the library's tick) run on the end pool's threads, never more
// of them than its bound, and none on the window's thread.
TEST(DeviceEnd, ManyDevicesEndOnTheEndPoolsFewThreads) {
  constexpr size_t kDevices = 40;
  constexpr size_t kEndThreads = 2;
  FakeClock clock{1000};
  testing::FakeDqtpLibrary fake;
  DeviceWorkPool work{4};
  std::mutex mutex;
  std::vector<std::thread::id> end_threads;  // the threads the end pool started
  DeviceWorkPool ends{kEndThreads, [&](std::function<void()> run) {
                        return std::thread([&mutex, &end_threads, run = std::move(run)] {
                          {
                            std::lock_guard<std::mutex> hold(mutex);
                            end_threads.push_back(std::this_thread::get_id());
                          }
                          run();
                        });
                      }};
  DeviceFactory factory;
  factory.Register(kDeviceKindDqtp, kHandleKindDqtp, [&](const DeviceAddressPair& a) {
    return std::make_unique<QNDqtpDevice>(clock, fake.library, a, kDeviceKindDqtp,
                                          work.MakeQueue(), ends);
  });
  auto device_ends = std::make_shared<DeviceEnds>();
  auto registry = std::make_unique<QNDeviceRegistry>(factory, device_ends);
  NullSink sink;
  std::vector<QNDqtpDevice*> devices;
  for (size_t i = 0; i < kDevices; ++i) {
    auto* device = static_cast<QNDqtpDevice*>(registry->CreateDevice(
        testing::LoopbackAddress(static_cast<uint8_t>(10 + i)), kDeviceKindDqtp));
    ASSERT_NE(device, nullptr);
    device->Subscribe(&sink, nullptr, kEventStatus, 0);
    devices.push_back(device);
  }
  ASSERT_TRUE(WaitUntil([&] {
    const auto registered = std::count_if(devices.begin(), devices.end(),
                                          [](QNDqtpDevice* d) { return d->IsRegistered(); });
    return Seen(registered == static_cast<long>(devices.size()))
           << registered << " of " << devices.size() << " devices registered";
  }));

  // The stop, from a thread of its own as the window: every device ends. The thread lives
  // until the checks are done, so that no end pool thread started meanwhile takes its id.
  std::thread::id window;
  std::atomic<bool> stopped{false}, checked{false};
  std::thread window_thread([&] {
    window = std::this_thread::get_id();
    registry.reset();
    stopped = true;
    WaitUntil([&] { return checked.load(); });
  });
  struct JoinWhenChecked {
    std::atomic<bool>& checked;
    std::thread& thread;
    ~JoinWhenChecked() {
      checked = true;
      thread.join();
    }
  } join_when_checked{checked, window_thread};
  ASSERT_TRUE(WaitUntil([&] { return stopped.load(); })) << "the stop never returned";
  ASSERT_TRUE(device_ends->WaitForAll(60000)) << "the devices never ended";

  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_LE(end_threads.size(), kEndThreads);
  const std::vector<std::thread::id> unbinds = fake.CallersOf("Unbind");
  EXPECT_EQ(unbinds.size(), kDevices);
  for (const std::thread::id& t : unbinds) {
    EXPECT_NE(t, window) << "unbound on the window";
    EXPECT_NE(std::find(end_threads.begin(), end_threads.end(), t), end_threads.end())
        << "unbound on a thread of the device's own";
  }
  EXPECT_EQ(fake.OpenEndPoints(), 0u);
}

}  // namespace
}  // namespace zp
