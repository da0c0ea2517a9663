#include "agent/portable/identity_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/portable/agent_endpoint.h"
#include "agent/portable/dqtp_device.h"
#include "agent/portable/pending_reply.h"
#include "agent/portable/qn_agent.h"
#include "agent/portable/window_tasks.h"
#include "agent/portable/xkd_device.h"
#include "agent/tests/agent_object_fakes.h"
#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/busy_end_pool.h"
#include "agent/tests/printer_addresses.h"
#include "agent/tests/fake_dqtp_library.h"
#include "agent/tests/xkd_device_fakes.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using testing::FakeClock;

// The test's thread is the agent window's: the devices' answers come back through its task
// queue, which runs only when the test runs it.
struct WindowThread {
  WindowTasks tasks{[] {}};
  WindowThread() { tasks.Open(); }
  WindowPost Post() {
    return [this](std::function<void()> work, std::function<void()> drop) {
      return tasks.Post(std::move(work), std::move(drop));
    };
  }
  // Runs the queued work until done holds (bounded only so that a hang fails).
  bool RunUntil(const std::function<bool()>& done) {
    return testing::WaitUntil([&] {
      tasks.RunPending();
      return done();
    });
  }
  // Runs what the device's work still hands back: a marker queued behind that work hands
  // itself back last (or, with the window closed, marks itself on the device's thread), so
  // once it has come nothing more can.
  bool Settle(DeviceWorkQueue& work) {
    auto settled = std::make_shared<std::atomic<bool>>(false);
    work.Post([this, settled] {
      if (!tasks.Post([settled] { *settled = true; })) *settled = true;
    });
    return RunUntil([&] { return settled->load(); });
  }
};

using test::Seen;
using testing::WaitUntil;

// A job-language printer on LPT1: busy in a property read's collect that its printer never
// answers: the device's clock stands still (the port's read time-outs and pauses spend
// another), so the collect ends only when the test moves the clock or the device goes.
class SilentJobLanguagePrinter : public ::testing::Test {
 protected:
  SilentJobLanguagePrinter() {
    printer.clock = &port_time;
    port_host.ports = {{"LPT1:", "Local Monitor", 1}};
    port_host.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
    ports.RefreshPorts();
    factory.Register(kDeviceKindXkd, kHandleKindXkd, [this](const DeviceAddressPair& a) {
      auto queue = MakeThreadWorkQueue();
      work = queue.get();
      return std::make_unique<QNXkdDevice>(clock, a, kDeviceKindXkd,
                                           std::make_unique<testing::FakePort>(printer), parser,
                                           host, std::move(queue));
    });
    EXPECT_NE(ports.FindPortAddress("LPT1:", &lpt1), 0u);
    device = registry->CreateDevice(lpt1, kDeviceKindXkd);
  }
  // The devices end on their work, which uses the fakes below: they must be done first.
  ~SilentJobLanguagePrinter() override {
    registry.reset();
    EXPECT_TRUE(ends->WaitForAll(60000));
  }

  // Starts a property read whose collect waits for the silent printer.
  void StartSilentRead(uint32_t sequence) {
    static const PropertyList asked{prop::kStatusCode, 0, 0, nullptr};
    ASSERT_EQ(device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
                  endpoint, sequence, clock.Now(), testing::Lists(1, &asked)))),
              0);
    const uint32_t from = port_time.Now();
    ASSERT_TRUE(WaitUntil([&] {
      return Seen(port_time.Now() >= from + 3000)
             << port_time.Now() - from << " ms of the port's 3000 ms passed";
    }));
  }

  FakeClock clock{5000};
  FakeClock port_time{5000};
  testing::FakePrinter printer;
  testing::CoreParser parser;
  testing::FakeHost host{port_time};
  testing::FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  testing::FakePortHost port_host;
  QNPortList ports{port_host};
  DeviceFactory factory;
  WindowThread window;  // outlives the devices, which answer through it as they go
  std::shared_ptr<DeviceEnds> ends = std::make_shared<DeviceEnds>();
  std::shared_ptr<QNDeviceRegistry> registry =
      std::make_shared<QNDeviceRegistry>(factory, ends);
  DeviceAddressPair lpt1{};
  QNNetDevice* device = nullptr;
  DeviceWorkQueue* work = nullptr;  // the device's, while it lives
};

TEST_F(SilentJobLanguagePrinter, DiscoveryLeavesTheWindowAndIsAnsweredAfterTheCollect) {
  StartSilentRead(1);
  int answers = 0;
  std::vector<DiscoveredDevice> found;
  DiscoverLocalDevices(registry, ports, 1, 8, window.Post(), [&](std::vector<DiscoveredDevice> f) {
    ++answers;
    found = std::move(f);
  });
  EXPECT_EQ(answers, 0);
  clock.Advance(kXkdCollectMs);  // the collect gives up; the identity read runs after it
  ASSERT_TRUE(window.RunUntil([&] { return answers != 0; }));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].kind, "XKD");
  EXPECT_STREQ(found[0].model, "VLP-T80");
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, -1121);  // the collect's time-out
  ASSERT_TRUE(window.Settle(*work));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(registry->FindDevice(device->DeviceHandle())->References(), 1u);
}

TEST_F(SilentJobLanguagePrinter, ModelCheckLeavesTheWindowAndReleasesThePortAfterTheCollect) {
  StartSilentRead(1);
  std::vector<std::string> models;
  CheckDevicesOnPort(registry, lpt1, true, window.Post(), nullptr,
                     [&](const std::string* model) { models.push_back(model ? *model : "-"); });
  EXPECT_TRUE(models.empty());
  clock.Advance(kXkdCollectMs);  // the identity read, then the release, run after the collect
  ASSERT_TRUE(window.RunUntil([&] { return !models.empty(); }));
  EXPECT_EQ(models, std::vector<std::string>{"VLP-T80"});
  EXPECT_FALSE(printer.open);
  EXPECT_TRUE(static_cast<QNXkdDevice*>(device)->IsReleased());
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, -1121);
  ASSERT_TRUE(window.Settle(*work));
  EXPECT_EQ(models.size(), 1u);
  EXPECT_EQ(printer.faults, 0);
}

// The print monitor gives up on a model check (its 60 s bound) while the device is still
// busy, and reclaims the port for the next job: the walk, when the device answers, sees its
// caller gone and releases no port; the printer stays watched.
TEST_F(SilentJobLanguagePrinter, ModelCheckWhoseCallerGaveUpReleasesNoPort) {
  StartSilentRead(1);
  std::atomic<bool> caller_gone{false};
  std::vector<std::string> models;
  CheckDevicesOnPort(registry, lpt1, true, window.Post(), [&] { return caller_gone.load(); },
                     [&](const std::string* model) { models.push_back(model ? *model : "-"); });
  caller_gone = true;
  device->ReclaimPort(lpt1);
  clock.Advance(kXkdCollectMs);  // the collect gives up; the identity read answers after it
  ASSERT_TRUE(window.RunUntil([&] { return !models.empty(); }));
  EXPECT_EQ(models, std::vector<std::string>{"-"});
  ASSERT_TRUE(window.Settle(*work));
  EXPECT_FALSE(static_cast<QNXkdDevice*>(device)->IsReleased()) << "released after the reclaim";
  EXPECT_EQ(registry->FindDevice(device->DeviceHandle())->References(), 1u);
}

TEST_F(SilentJobLanguagePrinter, AgentStoppingMeanwhileEndsTheWalksOnce) {
  StartSilentRead(1);
  int discovered = 0;
  std::vector<std::string> models;
  DiscoverLocalDevices(registry, ports, 1, 8, window.Post(),
                       [&](std::vector<DiscoveredDevice> f) { discovered += 1 + int(f.size()); });
  registry.reset();  // the agent stops: the collect ends, the identity read goes unrun
  device = nullptr;
  ASSERT_TRUE(window.RunUntil([&] { return discovered != 0; }));
  EXPECT_EQ(discovered, 1);  // answered once, with nothing found
  ASSERT_TRUE(ends->WaitForAll(60000));  // the collect ends after its port read
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, kAgentNotAvailable);
  EXPECT_FALSE(printer.open);
}

// The window takes no more work before the device answers: the answer that cannot go back
// to it ends the walk on the device's thread, once, with nothing found.
TEST_F(SilentJobLanguagePrinter, WindowClosingMeanwhileEndsTheWalkOnce) {
  StartSilentRead(1);
  std::atomic<int> discovered{0};
  DiscoverLocalDevices(registry, ports, 1, 8, window.Post(),
                       [&](std::vector<DiscoveredDevice> f) { discovered += 1 + int(f.size()); });
  window.tasks.Close();
  clock.Advance(kXkdCollectMs);  // the collect gives up; the identity read answers after it
  ASSERT_TRUE(WaitUntil([&] { return discovered != 0; })) << "the discovery never answered";

  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, -1121);
  ASSERT_TRUE(window.Settle(*work));
  EXPECT_EQ(discovered, 1);  // answered once, with nothing found
}

// A print job on LPT2, whose printer a control-protocol device reaches over the IEEE 1284.4
// link: the job is told the port is free (the model check's answer) only once the last
// control link on the port has let go, so that its first write never meets the link. Three
// ways the link is still there when the check comes: a subscribe's bind in flight; a device
// nobody watches any more, still bound, its close queued behind a poll that waits for the
// printer; a device already ended (gone from the registry) whose end waits for the end
// pool. Each holds something until the check has had its chance to answer (a marker behind
// its release on the end pool, and the window's work run); then it lets go.
TEST(ControlProtocolPortRelease, TheJobIsToldAfterTheLastUnbindOnThePort) {
  enum class Path { kBindInFlight, kUnwatchedBehindAPoll, kEndedWaitingForTheEndPool };
  const struct {
    Path path;
    bool gives_up;  // the print monitor gives up on the check before the port is free
    const char* what;
  } rows[] = {
      {Path::kBindInFlight, false, "a subscribe's bind in flight"},
      {Path::kUnwatchedBehindAPoll, false,
       "unwatched, its close queued behind a poll's printer wait"},
      {Path::kEndedWaitingForTheEndPool, false, "ended, its end waiting for the end pool"},
      {Path::kEndedWaitingForTheEndPool, true,
       "ended, its end waiting for the end pool, and the job gives up meanwhile: no model"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeClock clock(1000);
    testing::FakeDqtpLibrary fake;
    DeviceWorkPool pool(2);
    DeviceWorkPool end_pool(1);
    testing::HeldWorkers end_workers;
    DeviceAddressPair lpt2 = testing::LptAddress(2);
    lpt2.kind = kAddressLocalControlProtocol;
    lpt2.address[3] = 0x1F;  // the peripheral's socket
    const DeviceAddressPair job_port = testing::LptAddress(2);
    // What reached the library, and the job's answer, in order.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    std::string hold_at;
    bool held = false, let_go = false;
    fake.on_call = [&](const std::string& call) {
      std::unique_lock<std::mutex> hold(mutex);
      seen.push_back(call);
      if (call != hold_at || held) return;
      held = true;
      changed.notify_all();
      changed.wait(hold, [&] { return let_go; });
    };
    auto wait_held = [&] {
      std::unique_lock<std::mutex> hold(mutex);
      return changed.wait_for(hold, std::chrono::minutes(1), [&] { return held; });
    };
    DeviceFactory factory;
    factory.Register(
        kDeviceKindDqtp, kHandleKindDqtp,
        [&](const DeviceAddressPair& a) {
          return std::make_unique<QNDqtpDevice>(clock, fake.library, a, kDeviceKindDqtp,
                                                pool.MakeQueue(), end_pool);
        },
        DqtpPortFreeWait(fake.library.owners));
    auto ends = std::make_shared<DeviceEnds>();
    auto registry = std::make_shared<QNDeviceRegistry>(factory, ends);
    WindowThread window;
    QNNetDevice* device = registry->CreateDevice(lpt2, kDeviceKindDqtp);
    ASSERT_NE(device, nullptr);
    auto* dqtp = static_cast<QNDqtpDevice*>(device);
    testing::FakeTransport transport;
    auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x4321);
    // The device's work queued so far has ended: a request queued behind it is answered.
    auto work_done = [&] {
      const size_t answered = transport.Sent().size();
      return device->EnumJobs(testing::Owner(testing::NewClientReply(
                 endpoint, QNRQ_ENUM_JOBS, clock.Now(), 0, 0, testing::Numbers({0, 9, 1})))) ==
                 0 &&
             WaitUntil([&] { return transport.Sent().size() > answered; });
    };
    testing::NullSink sink;
    auto hold_at_call = [&](const char* call) {
      std::lock_guard<std::mutex> hold(mutex);
      hold_at = call;
    };
    switch (row.path) {
      case Path::kBindInFlight:
        hold_at_call("Bind");
        device->Subscribe(&sink, nullptr, kEventStatus, 0);
        ASSERT_TRUE(wait_held()) << "the bind never began";
        break;
      case Path::kUnwatchedBehindAPoll:
        device->Subscribe(&sink, nullptr, kEventStatus, 0);
        ASSERT_TRUE(work_done());
        fake.JoinCallbacks();
        hold_at_call("ListObjectAttributes 201 x9");  // the poll's read of the printer's jobs
        clock.Advance(60001);
        device->Poll(3);
        ASSERT_TRUE(wait_held()) << "the poll never came to the printer";
        device->Unsubscribe(sink);  // the close is queued behind the poll
        ASSERT_TRUE(dqtp->IsBound());
        break;
      case Path::kEndedWaitingForTheEndPool:
        device->Subscribe(&sink, nullptr, kEventStatus, 0);
        ASSERT_TRUE(work_done());
        fake.JoinCallbacks();
        ASSERT_TRUE(end_workers.Hold(end_pool, 1));
        registry->ReleaseDevice(device);  // the last reference: the device ends
        ASSERT_EQ(registry->FindDeviceByAddress(lpt2), nullptr);
        break;
    }
    bool told = false, model_told = false;
    size_t open_when_told = 0;
    std::atomic<bool> gave_up{false};
    CheckDevicesOnPort(registry, job_port, false, window.Post(), [&] { return gave_up.load(); },
                       [&](const std::string* model) {
                         open_when_told = fake.OpenEndPoints();
                         std::lock_guard<std::mutex> hold(mutex);
                         seen.push_back("told");
                         told = true;
                         model_told = model != nullptr;
                       });
    if (row.path == Path::kEndedWaitingForTheEndPool) {
      window.tasks.RunPending();
      gave_up = row.gives_up;
      end_workers.LetGo();
    } else {
      // The release's close on the end pool has run when a marker behind it has.
      std::atomic<bool> marker{false};
      end_pool.Post([&] { marker = true; });
      ASSERT_TRUE(WaitUntil([&] { return marker.load(); }));
      window.tasks.RunPending();
      {
        std::lock_guard<std::mutex> hold(mutex);
        let_go = true;
      }
      changed.notify_all();
    }
    ASSERT_TRUE(window.RunUntil([&] {
      std::lock_guard<std::mutex> hold(mutex);
      return told;
    })) << "the job was never told";
    if (row.path != Path::kEndedWaitingForTheEndPool) {
      ASSERT_TRUE(work_done());
    }
    fake.JoinCallbacks();
    {
      // Nothing bound the port when the job was told, and nothing unbound it afterwards.
      std::lock_guard<std::mutex> hold(mutex);
      const auto after = std::find(seen.begin(), seen.end(), "told");
      EXPECT_TRUE(open_when_told == 0 && std::count(after, seen.end(), "Unbind") == 0)
          << "told while the port was bound: " << ::testing::PrintToString(seen);
      EXPECT_EQ(model_told, !row.gives_up);
    }
    registry.reset();
    EXPECT_TRUE(ends->WaitForAll(60000));
    fake.JoinCallbacks();
  }
}

// A control-protocol printer that is not bound and does not answer: the bind waits (the
// library's own bound, here until the test lets it fail with its time-out).
TEST(SilentControlProtocolPrinter, ModelCheckLeavesTheWindowAndGetsTheTimeOutLater) {
  FakeClock clock{1000};
  testing::FakeDqtpLibrary fake;
  std::mutex lock;
  std::condition_variable changed;
  bool binding = false, let_go = false;
  fake.bind_result = dqtp::kResultTimeout;
  fake.on_call = [&](const std::string& call) {
    if (call != "Bind") return;
    std::unique_lock<std::mutex> hold(lock);
    binding = true;
    changed.notify_all();
    changed.wait(hold, [&] { return let_go; });
  };
  DeviceWorkPool pool(2);
  DeviceFactory factory;
  DeviceWorkQueue* work = nullptr;  // the device's
  factory.Register(kDeviceKindDqtp, kHandleKindDqtp, [&](const DeviceAddressPair& a) {
    auto queue = pool.MakeQueue();
    work = queue.get();
    return std::make_unique<QNDqtpDevice>(clock, fake.library, a, kDeviceKindDqtp,
                                          std::move(queue));
  });
  auto ends = std::make_shared<DeviceEnds>();
  auto registry = std::make_shared<QNDeviceRegistry>(factory, ends);
  const DeviceAddressPair address = testing::LoopbackAddress(46);
  QNNetDevice* device = registry->CreateDevice(address, kDeviceKindDqtp);
  ASSERT_NE(device, nullptr);
  WindowThread window;
  std::vector<std::string> models;
  CheckDevicesOnPort(registry, address, true, window.Post(), nullptr,
                     [&](const std::string* model) { models.push_back(model ? *model : "-"); });
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::minutes(1), [&] { return binding; }));
  }
  EXPECT_TRUE(models.empty());
  {
    std::lock_guard<std::mutex> hold(lock);
    let_go = true;
  }
  changed.notify_all();
  ASSERT_TRUE(window.RunUntil([&] { return !models.empty(); }));
  EXPECT_EQ(models, std::vector<std::string>{""});  // no model: the bind timed out
  ASSERT_TRUE(window.Settle(*work));
  EXPECT_EQ(models.size(), 1u);
  EXPECT_EQ(device->References(), 1u);
  registry.reset();
  EXPECT_TRUE(ends->WaitForAll(60000));
}


// --- the agent's stop meets the walks ----------------------------------------------------

// What the devices of the stop's table tell the test.
struct EndLedger {
  std::atomic<int> ended{0};     // ends begun (on the window thread)
  std::atomic<int> answered{0};  // ends that have answered what their device owed
  std::atomic<int> touched_after_end{0};
};

// A device whose identity read and port release wait until the test answers them or the
// device ends. Its end runs on an end pool, as the device kinds' ends do: there it answers
// what the device still owes (a read kAgentNotAvailable, as dropped work answers), counts
// that, and then deletes the device, so that a walk's step taken meanwhile meets the
// deletion.
class OwingDevice final : public QNNetDevice {
 public:
  OwingDevice(TickClock& clock, const DeviceAddressPair& a, const char* kind,
              DeviceWorkPool& end_pool, EndLedger& ledger)
      : QNNetDevice(clock, a, kind), end_pool_(end_pool), ledger_(ledger) {}

  void ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                    std::function<void(int32_t)> done) override {
    Touch();
    std::lock_guard<std::mutex> hold(mutex_);
    record_ = std::move(record);
    read_ = std::move(done);
  }
  void ReleasePortThen(const DeviceAddressPair&, std::function<void()> done) override {
    Touch();
    std::lock_guard<std::mutex> hold(mutex_);
    release_ = std::move(done);
  }
  bool Owes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return read_ || release_;
  }
  // The test answers the read the device owes: identified as the model.
  void Identify(const char* model) {
    std::function<void(int32_t)> read;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      std::snprintf(record_->model, sizeof(record_->model), "%s", model);
      read = std::move(read_);
      read_ = nullptr;
    }
    read(0);
  }
  void End(std::function<void()> ended) override {
    ending_ = true;
    ++ledger_.ended;
    end_pool_.Post([this, ended = std::move(ended)] {
      std::function<void(int32_t)> read;
      std::function<void()> release;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        read.swap(read_);
        release.swap(release_);
      }
      if (read) read(kAgentNotAvailable);
      if (release) release();
      ++ledger_.answered;
      delete this;
      if (ended) ended();
    });
  }

 private:
  void Touch() {
    if (ending_) ++ledger_.touched_after_end;
  }

  DeviceWorkPool& end_pool_;
  EndLedger& ledger_;
  bool ending_ = false;  // the window thread's
  std::mutex mutex_;
  std::shared_ptr<DiscoveredDevice> record_;
  std::function<void(int32_t)> read_;
  std::function<void()> release_;
};

// The agent's stop in parts (QNAgent::StopPart) against the walks that hold devices across
// the window's tasks: discovery and a print job's model check, each waiting for a device's
// answer when the stop ends the device it waits for (or more: the model check holds every
// device of the port). A client has connected the job-language and the control-protocol
// device of LPT1 and the job-language device of LPT2 (so that devices are left in the
// registry after those ended). The answers the end gives come back to the window, which
// takes them once the device has been deleted, or while it is being deleted. Whatever the
// order, the walk answers once and never reaches an ended device (the sanitizers watch the
// deleted ones).
TEST(AgentStopMeetsWalks, NoWalkReachesADeviceTheStopEnded) {
  enum class Walk { kDiscovery, kModelCheck };
  struct Row {
    const char* name;
    Walk walk;
    const char* model;      // the print monitor's model text
    bool identified_first;  // the first device answers its read before the stop
    bool caller_gives_up;   // the model check's caller gives up before the stop
    int parts_first;        // stop parts (a device each) before the window takes answers
  } rows[] = {
      {"discovery, its read owed", Walk::kDiscovery, "", false, false, 1},
      {"discovery, its read answered before the end", Walk::kDiscovery, "", true, false, 1},
      {"model check, its read owed", Walk::kModelCheck, "", false, false, 1},
      {"model check, its read answered before the end", Walk::kModelCheck, "", true, false, 1},
      {"model check, its port release owed", Walk::kModelCheck, "T10", false, false, 1},
      {"model check, the port's two devices ended", Walk::kModelCheck, "", false, false, 2},
      {"model check whose caller gave up", Walk::kModelCheck, "", false, true, 1},
      {"model check whose caller gave up, two devices ended", Walk::kModelCheck, "", false,
       true, 2},
  };
  for (const Row& row : rows) {
    for (const bool after_the_end : {true, false}) {
      SCOPED_TRACE(std::string(row.name) +
                   (after_the_end ? ", taken after the end" : ", taken while it ends"));
      FakeClock clock;
      testing::FakeAgentHost host;
      testing::FakePortHost port_host;
      port_host.ports = {{"LPT1:", "Local Monitor", 1}, {"LPT2:", "Local Monitor", 1}};
      port_host.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
      DeviceWorkPool end_pool(2);
      EndLedger ledger;
      std::vector<OwingDevice*> made;  // in creation order; each only until its end
      DeviceFactory factory;
      for (const char* kind : {kDeviceKindXkd, kDeviceKindDqtp}) {
        factory.Register(kind, kind == kDeviceKindXkd ? kHandleKindXkd : kHandleKindDqtp,
                         [&, kind](const DeviceAddressPair& a) {
                           auto device =
                               std::make_unique<OwingDevice>(clock, a, kind, end_pool, ledger);
                           made.push_back(device.get());
                           return device;
                         });
      }
      WindowThread window;
      QNAgent agent(clock, host, port_host, factory, window.Post());
      ASSERT_EQ(agent.Start(), 0);
      const PTAddress client = testing::Address("C", 3001);
      auto connect = [&](const char* port, uint16_t address_kind, const char* kind) {
        DeviceAddressPair pair{};
        EXPECT_NE(agent.PortList().FindPortAddress(port, &pair), 0u) << port;
        pair.kind = address_kind;
        uint8_t info[240];
        return agent.OpenPort(client, pair, kind, info);
      };
      ASSERT_EQ(connect("LPT1:", kAddressLocalJobLanguage, kDeviceKindXkd), 0);
      ASSERT_EQ(connect("LPT1:", kAddressLocalControlProtocol, kDeviceKindDqtp), 0);
      ASSERT_EQ(connect("LPT2:", kAddressLocalJobLanguage, kDeviceKindXkd), 0);
      ASSERT_EQ(made.size(), 3u);

      int answers = 0;
      std::atomic<bool> caller_gone{false};
      if (row.walk == Walk::kDiscovery) {
        agent.DiscoverDevices(1, 8, [&](std::vector<DiscoveredDevice>) { ++answers; });
      } else {
        agent.CheckPortModel("One", "LPT1:", row.model, 7, [&] { return caller_gone.load(); },
                             [&](int32_t, const JobModelTarget*) { ++answers; });
      }
      ASSERT_TRUE(made[0]->Owes()) << "the walk did not wait for the first device";
      if (row.identified_first) made[0]->Identify("T10");
      caller_gone = row.caller_gives_up;

      // Each round: stop parts (each ends one device), the end answers what its device
      // owed, and the window takes those answers: after the device is deleted (the
      // deletion happened before), or while it is deleted.
      bool stopped = false;
      for (int round = 0; !stopped; ++round) {
        for (int i = 0; i < (round == 0 ? row.parts_first : 1) && !stopped; ++i)
          stopped = agent.StopPart(0);
        ASSERT_TRUE(WaitUntil([&] {
          return Seen(ledger.answered == ledger.ended)
                 << ledger.answered.load() << " of " << ledger.ended.load() << " ends answered";
        }));
        if (after_the_end) {
          ASSERT_TRUE(agent.WaitForDeviceEnds(60000));
        }
        window.tasks.RunPending();
      }
      EXPECT_EQ(ledger.ended.load(), 3);
      ASSERT_TRUE(window.RunUntil([&] { return answers != 0; }));
      EXPECT_EQ(answers, 1);
      EXPECT_EQ(ledger.touched_after_end.load(), 0) << "a walk asked an ended device";
      EXPECT_TRUE(agent.WaitForDeviceEnds(60000));
    }
  }
}

}  // namespace
}  // namespace zp
