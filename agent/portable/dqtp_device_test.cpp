#include "agent/portable/dqtp_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/printer_addresses.h"
#include "agent/tests/fake_dqtp_library.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/pending_reply.h"
#include "base/portable/error_numbers.h"
#include "contracts/portable/status_codes.h"
#include "contracts/portable/request_codes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using testing::FakeClock;
using testing::FakeDqtpLibrary;
using testing::FakeTransport;
using testing::SentMessage;
using Lines = std::vector<std::string>;

DeviceAddressPair UdpPrinter(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return testing::InetAddress(a, b, c, d);
}

// LPT2: reached through the IEEE 1284.4 link (socket 0x1F).
DeviceAddressPair Lpt2ControlProtocol() {
  DeviceAddressPair lpt2 = testing::LptAddress(2);
  lpt2.kind = kAddressLocalControlProtocol;
  lpt2.address[3] = 0x1F;
  return lpt2;
}

// Records status and job events as text, from any thread.
class EventLog final : public QNEventSink {
 public:
  int Notify(QNSubscriberList*, uint32_t event, const char*, uint32_t param, uint32_t result,
             uint32_t n, const PropertyList* lists) override {
    std::string line;
    if (event == kEventJobs) {
      char text[48];
      std::snprintf(text, sizeof text, "job %u %#x", param, result);
      line = text;
    } else {
      line = "status";
      for (uint32_t i = 0; i < n; ++i) line += " " + std::to_string(lists[i].values[0].value);
      char flags[24];
      std::snprintf(flags, sizeof flags, " flags %#x", result);
      line += flags;
    }
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(line);
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
  Lines Take() {
    std::lock_guard<std::mutex> hold(lock);
    Lines out;
    out.swap(lines);
    return out;
  }
  // Waits until n lines are logged (bounded only so that a hang fails).
  auto WaitFor(size_t n) {
    return testing::WaitUntil([&] {
      std::lock_guard<std::mutex> hold(lock);
      return test::Seen(lines.size() >= n) << lines.size() << " of " << n << " lines logged";
    });
  }
  std::mutex lock;
  Lines lines;
};

// The replies a device completes, unpacked.
struct Reply {
  int32_t status;
  std::vector<uint8_t> bytes;
  UnpackedLists lists;
};


class DqtpDeviceTest : public ::testing::Test {
 protected:
  DqtpDeviceTest() : device(clock, fake.library, UdpPrinter(10, 0, 0, 5), kDeviceKindDqtp) {
    device.SetDeviceHandle(0x80040001);
    endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  }

  void Subscribe() {
    device.Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0);
    fake.JoinCallbacks();
  }

  OwnedReply NewReply(uint32_t code, testing::RequestContent content) {
    return testing::NewClientReply(endpoint, code, clock.Now(), 0, 0, std::move(content));
  }
  Reply LastReply() {
    const auto sent = transport.Sent();
    Reply r{};
    if (sent.empty()) return r;
    r.status = sent.back().status;
    r.bytes = sent.back().bytes;
    UnpackLists(r.bytes.data(), r.bytes.size(), 60, sent.back().ListCount(), &r.lists);
    return r;
  }

  FakeClock clock{1000};
  FakeDqtpLibrary fake;
  QNDqtpDevice device;
  EventLog log;
  FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint;
};

TEST_F(DqtpDeviceTest, FirstSubscriberBindsRegistersAndReadsLastOneCloses) {
  fake.AddJob(0x1001, 7);
  Subscribe();
  EXPECT_EQ(fake.TakeCalls(), (Lines{"Bind", "ListAttributes 601", "AppendToList", "GetA 601/126",
                                     "ListObjectAttributes 201 x9"}));
  EXPECT_TRUE(device.IsBound());
  EXPECT_TRUE(fake.Registered());
  EXPECT_EQ(device.ProductName(), "ZP-SIM 1000");
  EXPECT_EQ(device.ModelName(), "ZP-SIM 1000");
  Lines events = log.Take();
  EXPECT_NE(std::find(events.begin(), events.end(), "job 4097 0x2000000"), events.end());
  EXPECT_EQ(device.StoredStatus().status, 10001u);

  device.Unsubscribe(log);
  EXPECT_EQ(fake.TakeCalls(), (Lines{"DeleteFromListA", "Unbind"}));
  EXPECT_FALSE(device.IsBound());
  EXPECT_EQ(device.ProductName(), "");
}

// The printer holds a registration once it was sent, whatever became of its answer: when
// the answer is lost (the library's time-out), at the subscribe or at a poll's registration
// anew, the device's close still withdraws it, whether the last subscriber leaves or the
// device ends; the printer is left holding none.
TEST(DqtpDeviceRegistration, ACloseWithdrawsARegistrationWhoseAnswerWasLost) {
  enum class Lost { kAtTheSubscribe, kAtAPoll };
  enum class Then { kLastSubscriberLeaves, kDeviceEnds };
  const struct {
    Lost lost;
    Then then;
    const char* what;
  } rows[] = {
      {Lost::kAtTheSubscribe, Then::kLastSubscriberLeaves, "lost at the subscribe, then the last subscriber leaves"},
      {Lost::kAtTheSubscribe, Then::kDeviceEnds, "lost at the subscribe, then the device ends"},
      {Lost::kAtAPoll, Then::kLastSubscriberLeaves, "lost at a poll, then the last subscriber leaves"},
      {Lost::kAtAPoll, Then::kDeviceEnds, "lost at a poll, then the device ends"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeClock clock(1000);
    FakeDqtpLibrary fake;
    DeviceWorkPool end_pool(1);
    EventLog log;
    auto* device = new QNDqtpDevice(clock, fake.library, UdpPrinter(10, 0, 0, 5), kDeviceKindDqtp,
                                    MakeInlineWorkQueue(), end_pool);
    if (row.lost == Lost::kAtTheSubscribe) fake.lose_registration_answers = 1;
    device->Subscribe(&log, nullptr, kEventStatus, 0);
    if (row.lost == Lost::kAtAPoll) {
      // The subscribe's registration is answered first: the poll registers anew only then.
      fake.JoinCallbacks();
      fake.lose_registration_answers = 1;
      clock.Advance(60001);
      device->Poll(3);
    }
    fake.JoinCallbacks();
    ASSERT_EQ(fake.lose_registration_answers, 0) << "no registration was sent where its answer is lost";
    ASSERT_EQ(fake.PrinterRegistrations(), 1u);
    fake.TakeCalls();
    if (row.then == Then::kLastSubscriberLeaves) {
      device->Unsubscribe(log);
      EXPECT_FALSE(device->IsBound());
      delete device;
    } else {
      std::atomic<bool> ended{false};
      device->End([&] { ended = true; });
      ASSERT_TRUE(testing::WaitUntil([&] { return ended.load(); })) << "the device never ended";
    }
    fake.JoinCallbacks();
    const Lines calls = fake.TakeCalls();
    EXPECT_EQ(fake.PrinterRegistrations(), 0u)
        << "the close's calls: " << ::testing::PrintToString(calls);
  }
}

// A registration the printer kept from an end point gone before (as an older agent left it)
// names only that end point's local address, which the system may hand to a newer end point
// of the printer. Its reports then reach the newer end point, where the library hands them
// to the receivers it keeps there: to nobody before the newer device registers, then to the
// newer device, with its own context; never to the older device's, whose receiver went with
// its unbind.
TEST(DqtpDeviceRegistration, AStaleRegistrationsReportsNeverReachTheOldDevice) {
  FakeClock clock(1000);
  FakeDqtpLibrary fake;
  EventLog old_log, new_log;
  QNDqtpDevice old_device(clock, fake.library, UdpPrinter(10, 0, 0, 5), kDeviceKindDqtp);
  old_device.Subscribe(&old_log, nullptr, kEventStatus, 0);
  const uintptr_t local = fake.LocalAddressOf(old_device.EndPoint());
  old_device.Unsubscribe(old_log);
  fake.JoinCallbacks();
  ASSERT_EQ(fake.PrinterRegistrations(), 0u);
  fake.HoldRegistrationFor(local);
  const auto report = [&] {
    fake.SendEvents({{3, 601, 0, FakeDqtpLibrary::StatusOctets(1, 40010, 0)}});
    fake.JoinCallbacks();
  };

  fake.reuse_local_address = true;
  fake.on_call = [&](const std::string& call) {
    if (call == "ListAttributes 601") report();  // bound, its registration not yet sent
  };
  QNDqtpDevice device(clock, fake.library, UdpPrinter(10, 0, 0, 5), kDeviceKindDqtp);
  device.Subscribe(&new_log, nullptr, kEventStatus, 0);
  fake.on_call = nullptr;
  ASSERT_EQ(fake.LocalAddressOf(device.EndPoint()), local);
  EXPECT_TRUE(fake.Delivered().empty()) << "a report reached a receiver before any registered";
  ASSERT_TRUE(device.IsRegistered());
  report();
  EXPECT_EQ(fake.Delivered(), std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(&device)});
  device.Unsubscribe(new_log);
  fake.JoinCallbacks();
}

// The device lock of a device whose work the test holds still: once armed, the work's
// thread stops right after it has let the lock go for the pause_at-th time, until Resume.
// Other threads (the end pool's, the library's) pass freely.
class PausingLock final : public AgentLock {
 public:
  explicit PausingLock(int pause_at) : pause_at_(pause_at) {}
  void Lock() override { lock_.lock(); }
  void Unlock() override {
    lock_.unlock();
    std::unique_lock<std::mutex> hold(mutex_);
    if (!armed_ || std::this_thread::get_id() != worker_ || ++unlocks_ != pause_at_) return;
    paused_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return resumed_; });
  }
  // The thread that runs the device's work item now.
  void WorkRunsOn(std::thread::id worker) {
    std::lock_guard<std::mutex> hold(mutex_);
    worker_ = worker;
  }
  void Arm() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = true;
  }
  bool Paused() {
    std::lock_guard<std::mutex> hold(mutex_);
    return paused_;
  }
  void Resume() {
    std::lock_guard<std::mutex> hold(mutex_);
    resumed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const int pause_at_;
  std::thread::id worker_;
  int unlocks_ = 0;
  bool armed_ = false, paused_ = false, resumed_ = false;
};

// The device's work on a thread of its own, which tells the pausing lock where each item
// runs and counts the items that have ended; and whether the device's end has stopped it.
class ObservedWorkQueue final : public DeviceWorkQueue {
 public:
  ObservedWorkQueue(PausingLock& lock, std::atomic<int>& ended, std::atomic<bool>& stopped)
      : lock_(lock), ended_(ended), stopped_(stopped) {}
  void Post(std::function<void()> item) override {
    queue_->Post([this, item = std::move(item)] {
      lock_.WorkRunsOn(std::this_thread::get_id());
      item();
      ++ended_;
    });
  }
  void Stop() override { queue_->Stop(); }
  void StopThen(std::function<void()> last) override {
    stopped_ = true;
    queue_->StopThen(std::move(last));
  }

 private:
  PausingLock& lock_;
  std::atomic<int>& ended_;
  std::atomic<bool>& stopped_;
  const std::unique_ptr<DeviceWorkQueue> queue_ = MakeThreadWorkQueue();
};

// The device ends while its work (the subscribe's, or a poll's, each of which registers for
// the printer's events) is held still after each of its releases of the device lock in turn:
// the end's unbind held inside the library until the work has gone on, so that whatever the
// work sends meanwhile still reaches the printer. However the two meet, the printer holds no
// registration once the device has ended.
TEST(DqtpDeviceRegistration, AnEndAtAnyPointOfTheWorkLeavesNoRegistration) {
  enum class Work { kSubscribe, kPoll };
  for (const Work work : {Work::kSubscribe, Work::kPoll}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(work == Work::kSubscribe ? "the subscribe's" : "a poll's") +
                   " work held after its release of the device lock number " + std::to_string(k));
      FakeClock clock(1000);
      FakeDqtpLibrary fake;
      DeviceWorkPool end_pool(1);
      std::mutex mutex;
      std::condition_variable changed;
      bool hold_unbind = false, unbind_held = false, let_go = false;
      fake.on_call = [&](const std::string& call) {
        if (call != "Unbind") return;
        std::unique_lock<std::mutex> hold(mutex);
        if (!hold_unbind || unbind_held) return;
        unbind_held = true;
        changed.notify_all();
        changed.wait(hold, [&] { return let_go; });
      };
      auto owned_lock = std::make_unique<PausingLock>(k);
      PausingLock& lock = *owned_lock;
      std::atomic<int> items_ended{0};
      std::atomic<bool> stopped{false}, ended{false};
      EventLog log;
      auto* device = new QNDqtpDevice(
          clock, fake.library, UdpPrinter(10, 0, 0, 5), kDeviceKindDqtp,
          std::make_unique<ObservedWorkQueue>(lock, items_ended, stopped), end_pool,
          std::move(owned_lock));
      if (work == Work::kPoll) {
        device->Subscribe(&log, nullptr, kEventStatus, 0);
        ASSERT_TRUE(testing::WaitUntil([&] { return items_ended == 1; }));
        fake.JoinCallbacks();
        ASSERT_TRUE(device->IsRegistered());
        clock.Advance(60001);
      }
      const int before = items_ended;
      lock.Arm();
      if (work == Work::kSubscribe)
        device->Subscribe(&log, nullptr, kEventStatus, 0);
      else
        device->Poll(3);
      ASSERT_TRUE(testing::WaitUntil([&] { return lock.Paused() || items_ended > before; }));
      if (!lock.Paused()) {  // the work has fewer releases: every point was met
        delete device;
        fake.JoinCallbacks();
        EXPECT_GT(k, 5);
        break;
      }
      {
        std::lock_guard<std::mutex> hold(mutex);
        hold_unbind = true;
      }
      fake.TakeCalls();
      // Nothing bound: the end's close has nothing to unbind (and may wait for the work to
      // leave the address wait's lock, where the work may be held).
      const bool bound = device->IsBound();
      device->End([&] { ended = true; });
      // The end's close has come to the library's unbind.
      ASSERT_TRUE(testing::WaitUntil([&] {
        std::lock_guard<std::mutex> hold(mutex);
        return !bound || unbind_held || stopped.load();
      }));
      lock.Resume();
      {
        std::lock_guard<std::mutex> hold(mutex);
        let_go = true;
      }
      changed.notify_all();
      ASSERT_TRUE(testing::WaitUntil([&] { return ended.load(); })) << "the device never ended";
      fake.JoinCallbacks();
      EXPECT_EQ(fake.PrinterRegistrations(), 0u)
          << "calls from the end on: " << ::testing::PrintToString(fake.TakeCalls());
    }
  }
}

TEST_F(DqtpDeviceTest, LibraryMissingOrBindRefused) {
  fake.library.loaded = false;
  EXPECT_EQ(device.Open(), -6);
  fake.library.loaded = true;
  struct Case {
    uint16_t result;
    int32_t error;
  } cases[] = {{11, -87}, {20, -1460}, {6, -110}};
  for (const Case& c : cases) {
    fake.bind_result = c.result;
    EXPECT_EQ(device.Open(), c.error) << c.result;
    EXPECT_FALSE(device.IsBound());
  }
}

// A device that goes binds no more, and its Open says so with the code every other step
// of its work and every request it holds meet then (CalledOff): not the -6 of a library that
// is missing.
TEST_F(DqtpDeviceTest, OpenOfADeviceThatGoesAnswersNotAvailable) {
  DeviceWorkPool no_end(1, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  auto* going = new QNDqtpDevice(clock, fake.library, UdpPrinter(10, 0, 0, 6), kDeviceKindDqtp,
                                 MakeInlineWorkQueue(), no_end);
  going->End(nullptr);  // no worker for its end: the device stays, marked going
  EXPECT_EQ(going->CalledOff(), kAgentNotAvailable);
  EXPECT_EQ(going->Open(), kAgentNotAvailable);
  EXPECT_FALSE(going->IsBound());
  delete going;
}

TEST_F(DqtpDeviceTest, StatusAndJobEvents) {
  Subscribe();
  log.Take();
  using E = FakeDqtpLibrary::Event;
  // Status: offline, 40000 with two errors.
  fake.SendEvents({E{3, 601, 0, FakeDqtpLibrary::StatusOctets(0, 40000, 2)}});
  fake.JoinCallbacks();
  EXPECT_EQ(log.Take(), (Lines{"status 40000 2 4 flags " + [] {
                           char t[16];
                           std::snprintf(t, sizeof t, "%#x", MapStatusCode(40000, 4));
                           return std::string(t);
                         }()}));
  // A job the device does not know yet is fetched and entered; its stages follow.
  fake.AddJob(0x2001, 4);
  const struct {
    uint8_t state;
    size_t entries;
    const char* line;
  } steps[] = {
      {4, 1, "job 8193 0x400000"}, {7, 1, "job 8193 0x2000000"}, {9, 1, "job 8193 0x1000000"},
  };
  for (const auto& s : steps) {
    fake.SendEvents({E{2, 0x2001, s.state, {}}});
    fake.JoinCallbacks();
    const Lines got = log.Take();
    EXPECT_NE(std::find(got.begin(), got.end(), s.line), got.end()) << s.line;
  }
  ASSERT_EQ(device.Jobs().size(), 1u);
  EXPECT_STREQ(device.Jobs()[0].address, "10.0.0.5");
  EXPECT_STREQ(device.Jobs()[0].text4, "doc");
  // State 9 for a job it does not know: ignored.
  fake.SendEvents({E{2, 0x9999, 9, {}}});
  fake.JoinCallbacks();
  EXPECT_EQ(log.Take(), Lines{});
  // 18 alone marks the job deleting; 18 in a report of two entries deletes it.
  fake.SendEvents({E{2, 0x2001, 18, {}}});
  fake.JoinCallbacks();
  EXPECT_EQ(log.Take(), Lines{"job 8193 0x1000004"});
  fake.SendEvents({E{2, 0x2001, 18, {}}, E{8, 0, 0, {}}});
  fake.JoinCallbacks();
  EXPECT_EQ(log.Take(), Lines{"job 8193 0x100"});
  EXPECT_TRUE(device.Jobs().empty());
  EXPECT_EQ(device.JobCount(), 0u) << "the device core forgets a deleted job";
  // Event 11 with flag 1: removed.
  fake.AddJob(0x2002, 5);
  fake.SendEvents({E{2, 0x2002, 5, {}}});
  fake.JoinCallbacks();
  fake.SendEvents({E{11, 0x2002, 1, {}}});
  fake.JoinCallbacks();
  EXPECT_EQ(log.Take(), (Lines{"job 8194 0x800000", "job 8194 0x100"}));
  EXPECT_TRUE(device.Jobs().empty());
  EXPECT_EQ(device.JobCount(), 0u);
}

// The library decodes a reply's value by the attribute the reply names; a status read
// answered with another attribute's value is not read as status octets.
TEST_F(DqtpDeviceTest, StatusAnswerNamingAnotherAttributeIsIgnored) {
  fake.answer_attribute = 124;
  Subscribe();
  EXPECT_TRUE(device.IsBound());
  EXPECT_EQ(device.StoredStatus().status, 0u);
}

TEST_F(DqtpDeviceTest, StatusCodesThatEndEveryJob) {
  fake.AddJob(0x1001, 5);
  Subscribe();
  ASSERT_EQ(device.Jobs().size(), 1u);
  log.Take();
  fake.SendEvents({{3, 601, 0, FakeDqtpLibrary::StatusOctets(1, 10030, 0)}});
  fake.JoinCallbacks();
  const Lines got = log.Take();
  EXPECT_NE(std::find(got.begin(), got.end(), "job 0 0x100"), got.end());
  EXPECT_TRUE(device.Jobs().empty());
  EXPECT_EQ(device.JobCount(), 0u);
}

TEST_F(DqtpDeviceTest, RefreshReportsVanishedJobsOnceAndForgetsThem) {
  fake.AddJob(0x1001, 5);
  fake.AddJob(0x1002, 4);
  fake.AddJob(0x1003, 2);
  Subscribe();
  log.Take();
  fake.RemoveJob(0x1002);
  ASSERT_EQ(device.RefreshJobs(), 0);
  EXPECT_EQ(log.Take(), (Lines{"job 4097 0x800000", "job 4098 0x100", "job 4099 0x200000"}));
  const std::vector<DqtpJobEntry> jobs = device.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].id, 0x1003u);
  EXPECT_EQ(jobs[1].position, 1u);
  EXPECT_EQ(device.JobCount(), 2u);
  fake.RemoveJob(0x1001);
  fake.RemoveJob(0x1003);
  ASSERT_EQ(device.RefreshJobs(), 0);
  EXPECT_EQ(log.Take(), Lines{"job 0 0x100"});
  EXPECT_EQ(device.JobCount(), 0u);
  // Many jobs: a job that vanished at a position beyond 32 is dropped too.
  for (uint32_t i = 0; i < 40; ++i) fake.AddJob(0x3000 + i, 5);
  ASSERT_EQ(device.RefreshJobs(), 0);
  fake.RemoveJob(0x3000 + 35);
  log.Take();
  ASSERT_EQ(device.RefreshJobs(), 0);
  EXPECT_EQ(device.Jobs().size(), 39u);
  EXPECT_EQ(device.JobCount(), 39u);
}

TEST_F(DqtpDeviceTest, DisconnectDuringReadEndsWithTimeoutAndThePollReconnects) {
  Subscribe();
  fake.TakeCalls();
  fake.get_callback_result = 21;
  PropertyValue none{};
  PropertyList list{0x10001, 16, 0, &none};
  ASSERT_EQ(device.GetPrinterData(
                testing::Owner(NewReply(QNRQ_GET_PRINTER_DATA, testing::Lists(1, &list)))),
            0);
  fake.JoinCallbacks();
  // The read reconnects at once after the request's reads ended.
  Reply reply = LastReply();
  EXPECT_EQ(reply.status, -1460);
  ASSERT_EQ(reply.lists.count(), 1u);
  EXPECT_STREQ(ValueText(reply.lists.lists[0].values[0]), "?");
  EXPECT_EQ(fake.TakeCalls(), (Lines{"GetA 601/124", "DeleteFromListA", "Unbind", "Bind",
                                     "ListAttributes 601", "AppendToList"}));

  // A disconnect reported by the status read: the next poll reconnects.
  fake.get_callback_result = 21;
  clock.Advance(60000);
  device.Poll(3);
  fake.JoinCallbacks();
  EXPECT_TRUE(device.ReconnectPending());
  EXPECT_EQ(device.StoredStatus().status, 0u);
  fake.get_callback_result = 1;
  fake.TakeCalls();
  clock.Advance(60000);
  device.Poll(3);
  fake.JoinCallbacks();
  EXPECT_FALSE(device.ReconnectPending());
  const Lines calls = fake.TakeCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(Lines(calls.begin(), calls.begin() + 4),
            (Lines{"DeleteFromListA", "Unbind", "Bind", "ListAttributes 601"}));
  EXPECT_EQ(device.StoredStatus().status, 10001u);
}

// The library closes an end point for everybody who bound its address at one unbind, and
// answers 19 for it from then on: the device takes that as a lost link and binds again, at
// once after a request's reads, else at the next poll that is due.
TEST_F(DqtpDeviceTest, AnEndPointClosedUnderTheDeviceIsBoundAgain) {
  PropertyValue none{};
  PropertyList product{0x10001, 16, 0, &none};
  const struct {
    const char* what;
    std::function<void()> meet;  // the device's next call meets the closed end point
  } cases[] = {
      {"the poll's status read",
       [&] {
         clock.Advance(60000);
         device.Poll(3);
       }},
      {"a property read",
       [&] {
         ASSERT_EQ(device.GetPrinterData(testing::Owner(
                       NewReply(QNRQ_GET_PRINTER_DATA, testing::Lists(1, &product)))),
                   0);
       }},
      {"a job list request",
       [&] { ASSERT_EQ(device.EnumJobs(testing::Owner(NewReply(QNRQ_ENUM_JOBS, {}))), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Subscribe();
    ASSERT_TRUE(fake.IsOpen(device.EndPoint()));
    // Another binder of the printer's address unbinds the end point.
    ASSERT_EQ(fake.library.functions.unbind(device.EndPoint()), 1);
    c.meet();
    fake.JoinCallbacks();
    clock.Advance(60000);
    device.Poll(3);
    fake.JoinCallbacks();
    EXPECT_TRUE(fake.IsOpen(device.EndPoint()));
    EXPECT_TRUE(device.IsRegistered());
    EXPECT_TRUE(fake.Registered());
    EXPECT_EQ(device.StoredStatus().status, 10001u);
    device.Unsubscribe(log);
  }
}

TEST_F(DqtpDeviceTest, FailedReconnectReportsEverythingGone) {
  fake.AddJob(0x1001, 5);
  Subscribe();
  log.Take();
  fake.bind_result = 20;
  EXPECT_EQ(device.Reconnect(), -1460);
  const Lines got = log.Take();
  EXPECT_NE(std::find(got.begin(), got.end(), "job 0 0x100"), got.end());
  EXPECT_EQ(device.StoredStatus().status, 0u);
  EXPECT_TRUE(device.Jobs().empty());
}

TEST_F(DqtpDeviceTest, PollScheduleByLevelAndKnownStatus) {
  struct Case {
    uint32_t level;
    bool status_known;
    uint32_t silence;
    bool reads;
  } cases[] = {
      {3, true, 29999, false}, {3, true, 30000, true},  {1, true, 10000, true},
      {3, false, 30000, false}, {3, false, 60000, true}, {9, true, 89999, false},
      {9, true, 90000, true},
  };
  for (const Case& c : cases) {
    Subscribe();
    if (!c.status_known) device.SetStatus(0, 0, 0, false);
    device.NoteAnswer();
    fake.TakeCalls();
    clock.Advance(c.silence);
    device.Poll(c.level);
    fake.JoinCallbacks();
    const Lines calls = fake.TakeCalls();
    const bool read = std::find(calls.begin(), calls.end(), "GetA 601/126") != calls.end();
    EXPECT_EQ(read, c.reads) << c.level << " " << c.status_known << " " << c.silence;
    device.Unsubscribe(log);
  }
  // Without subscribers the poll closes the device.
  Subscribe();
  device.Unsubscribe(log);
  EXPECT_FALSE(device.IsBound());
}

TEST_F(DqtpDeviceTest, ReadsThatNeverAnswerEndWithinTheBound) {
  Subscribe();
  fake.answer_later = true;
  device.SetReadWaitLimit(200);
  PropertyValue none{};
  PropertyList lists[2] = {{0x10003, 16, 0, &none}, {0x10001, 16, 0, &none}};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(device.GetPrinterData(
                testing::Owner(NewReply(QNRQ_GET_PRINTER_DATA, testing::Lists(2, lists)))),
            0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const Reply reply = LastReply();
  EXPECT_EQ(reply.status, -1460);
  ASSERT_EQ(reply.lists.count(), 2u);
  EXPECT_STREQ(ValueText(reply.lists.lists[1].values[0]), "?");
}

TEST_F(DqtpDeviceTest, PropertyReadsAndUnknownIds) {
  Subscribe();
  fake.TakeCalls();
  PropertyValue none{};
  PropertyList lists[4] = {{0x10003, 16, 0, &none}, {0x10008, 16, 0, &none},
                           {0x77777, 16, 0, &none}, {0x10001, 16, 0, &none}};
  ASSERT_EQ(device.GetPrinterData(
                testing::Owner(NewReply(QNRQ_GET_PRINTER_DATA, testing::Lists(4, lists)))),
            0);
  Reply reply = LastReply();
  EXPECT_EQ(reply.status, -87);
  ASSERT_EQ(reply.lists.count(), 4u);
  EXPECT_EQ(reply.lists.lists[0].values[0].value, 10001u);
  EXPECT_EQ(reply.lists.lists[1].values[0].value, 8192u) << "bytes in kilobytes";
  EXPECT_STREQ(ValueText(reply.lists.lists[2].values[0]), "?");
  EXPECT_STREQ(ValueText(reply.lists.lists[3].values[0]), "?") << "a later list is not read";
  // A write-only property in a read: refused.
  PropertyList job{0xD3, 16, 0, &none};
  ASSERT_EQ(device.GetPrinterData(
                testing::Owner(NewReply(QNRQ_GET_PRINTER_DATA, testing::Lists(1, &job)))),
            0);
  EXPECT_EQ(LastReply().status, -87);
}

// A printer whose input trays answer with one cassette, and whose capacity read (the second,
// synchronous read of the same property) answers with the product name instead.
uint16_t DQTP_STDCALL OneTrayGetA(dqtp::DqtpEndPointHandle, const dqtp::DqtpTarget*, const void*,
                                  dqtp::DqtpCallback callback, uintptr_t user) {
  static uint8_t name[] = "CASSETTE1";
  dqtp::DqtpTrayEntry tray{};
  tray.kind = 1;
  tray.name = {9, name};
  tray.body_kind = 1;
  tray.body.kind1.paper_size = 2;
  tray.volume_state = 1;
  tray.feed = 2;
  tray.percentage = 50;
  dqtp::DqtpList8 trays{1, &tray};
  dqtp::DqtpAttributeReply reply{601, 2085, &trays, {}};
  callback(user, 1, &reply);
  return 1;
}
uint16_t DQTP_STDCALL NameInsteadOfCapacities(dqtp::DqtpEndPointHandle, const dqtp::DqtpTarget*,
                                              const void*, void* reply) {
  static uint8_t text[] = "X";
  static dqtp::DqtpOctets octets{1, text};
  *static_cast<dqtp::DqtpAttributeReply*>(reply) = {601, 124, &octets, {}};
  return 1;
}

// The tray capacities are read only from an answer that names their attribute; else the
// records hold the names alone (flags 1).
TEST_F(DqtpDeviceTest, TrayCapacitiesOnlyFromTheirOwnAttribute) {
  Subscribe();
  fake.library.functions.get_async = OneTrayGetA;
  fake.library.functions.get = NameInsteadOfCapacities;
  PropertyValue none{};
  PropertyList trays{0x30016, 16, 0, &none};
  ASSERT_EQ(device.GetPrinterData(
                testing::Owner(NewReply(QNRQ_GET_PRINTER_DATA, testing::Lists(1, &trays)))),
            0);
  Reply reply = LastReply();
  EXPECT_EQ(reply.status, 0);
  ASSERT_EQ(reply.lists.count(), 1u);
  ASSERT_GE(reply.lists.lists[0].count, 1u);
  const PropertyValue& record = reply.lists.lists[0].values[reply.lists.lists[0].count - 1];
  ASSERT_EQ(record.type, kValueBytes);
  ASSERT_EQ(record.length, 76u);
  EXPECT_EQ(LoadLe16(ValueBytes(record)), 1u);
}

// A font listing answered with entries of another attribute: their values are not font
// names (the library decodes each value by the attribute its entry names).
TEST_F(DqtpDeviceTest, FontListEntriesOfAnotherAttributeAreSkipped) {
  fake.AddJob(0x1001, 7);
  Subscribe();
  fake.list_answer_attribute = 2004;
  PropertyValue none{};
  PropertyList fonts{0x30050, 16, 0, &none};
  ASSERT_EQ(device.GetPrinterData(
                testing::Owner(NewReply(QNRQ_GET_PRINTER_DATA, testing::Lists(1, &fonts)))),
            0);
  Reply reply = LastReply();
  EXPECT_EQ(reply.status, 0);
  ASSERT_EQ(reply.lists.count(), 1u);
  ASSERT_EQ(reply.lists.lists[0].count, 1u);
  EXPECT_STREQ(ValueText(reply.lists.lists[0].values[0]), "?");
}

TEST_F(DqtpDeviceTest, WritesSendTheirRequestsAndReportRefusals) {
  Subscribe();
  fake.TakeCalls();
  struct Case {
    uint32_t id;
    PropertyValue value;
    int32_t status;
    Lines calls;
  } cases[] = {
      {0x10043, AgentTextValue("ESCP:STATUS-PRINT"), 0, {"ExecuteMethod 601/103 48"}},
      {0x10043, AgentTextValue("9"), 0, {"ExecuteMethod 601/103 57"}},
      {0x10040, AgentNumberValue(4), 0, {"Disable 101"}},
      {0x10040, AgentNumberValue(5), -29, {}},
      {0x40101, AgentTextValue("100"), 0,
       {"ExecuteMethod 26279936/8209 4 90 69 77 83 4 90 79 79 77 3 49 48 48"}},
  };
  for (const Case& c : cases) {
    PropertyValue v = c.value;
    PropertyList list{c.id, 16, 1, &v};
    ASSERT_EQ(device.SetPrinterData(
                  testing::Owner(NewReply(QNRQ_SET_PRINTER_DATA, testing::Lists(1, &list)))),
              0);
    EXPECT_EQ(LastReply().status, c.status) << std::hex << c.id;
    EXPECT_EQ(fake.TakeCalls(), c.calls) << std::hex << c.id;
  }
}

TEST_F(DqtpDeviceTest, DeviceIdentity) {
  // Unbound: opened for the call and closed again.
  DiscoveredDevice found{};
  ASSERT_EQ(testing::ReadIdentityAtOnce(device, &found), 0);
  EXPECT_STREQ(found.model, "ZP-SIM 1000");
  EXPECT_STREQ(found.kind, "DQTP");
  const DeviceAddressPair pair = LoadDeviceAddressPair(found.address);
  EXPECT_EQ(pair.kind, kAddressUdp);
  EXPECT_EQ(std::vector<uint8_t>(pair.Data() + 2, pair.Data() + 6), (std::vector<uint8_t>{10, 0, 0, 5}));
  EXPECT_EQ(fake.TakeCalls(), (Lines{"Bind", "ListAttributes 601", "Unbind"}));
  EXPECT_FALSE(device.IsBound());
  // Subscribed: the bound device answers and stays bound.
  Subscribe();
  fake.TakeCalls();
  ASSERT_EQ(testing::ReadIdentityAtOnce(device, &found), 0);
  EXPECT_EQ(fake.TakeCalls(), Lines{});
  EXPECT_TRUE(device.IsBound());
  device.Unsubscribe(log);
  // A printer that cannot be bound: the bind's error.
  fake.bind_result = 20;
  EXPECT_EQ(testing::ReadIdentityAtOnce(device, &found), -1460);
  EXPECT_FALSE(device.IsBound());
}

// Waits until the device's work has done what was queued before now (a request queued
// behind it is answered) and the library's callbacks have ended.
void WaitForTheWorkQueued(QNDqtpDevice& device, FakeDqtpLibrary& fake, FakeClock& clock) {
  FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x4321);
  ASSERT_EQ(device.EnumJobs(testing::Owner(testing::NewClientReply(
                endpoint, QNRQ_ENUM_JOBS, clock.Now(), 0, 0, testing::Numbers({0, 9, 1})))),
            0);
  ASSERT_TRUE(testing::WaitUntil([&] { return !transport.Sent().empty(); }))
      << "the work queued never ended";
  fake.JoinCallbacks();
}

// Releases the port for a print job and waits until the device says the port is free.
void ReleaseAndWaitForTheAnswer(QNDqtpDevice& device, const DeviceAddressPair& port) {
  std::atomic<bool> free{false};
  device.ReleasePortThen(port, [&] { free = true; });
  ASSERT_TRUE(testing::WaitUntil([&] { return free.load(); })) << "the port was never said free";
}

// A device on LPT2 gives its port up while the print monitor writes a job to the port, and
// takes it back afterwards; only for the same port, a port kind the monitor hands over, and
// a device somebody watches.
TEST(DqtpDevicePorts, ReleaseAndReclaim) {
  FakeClock clock;
  FakeDqtpLibrary fake;
  const DeviceAddressPair lpt2 = Lpt2ControlProtocol();
  const auto port = [&](uint16_t kind, uint8_t number) {
    DeviceAddressPair p = lpt2;
    p.kind = kind;
    p.address[2] = number;
    return p;
  };
  struct Case {
    const char* name;
    DeviceAddressPair port;
    bool subscribed;
    bool acts;
  } cases[] = {
      {"job-language kind, same port", port(kAddressLocalJobLanguage, 2), true, true},
      {"unidentified kind, same port", port(kAddressLocalUnidentified, 2), true, true},
      {"control-protocol kind: the device keeps printing", port(kAddressLocalControlProtocol, 2), true, false},
      {"another port", port(kAddressLocalJobLanguage, 1), true, false},
      {"nobody subscribed", port(kAddressLocalJobLanguage, 2), false, false},
  };
  for (const Case& c : cases) {
    QNDqtpDevice device(clock, fake.library, lpt2, kDeviceKindDqtp);
    EventLog log;
    if (c.subscribed) device.Subscribe(&log, nullptr, kEventStatus, 0);
    const bool bound = device.IsBound();
    fake.JoinCallbacks();
    fake.TakeCalls();
    ReleaseAndWaitForTheAnswer(device, c.port);
    EXPECT_EQ(device.IsBound(), bound && !c.acts) << c.name;
    device.ReclaimPort(c.port);
    EXPECT_EQ(device.IsBound(), bound) << c.name;
    const Lines calls = fake.TakeCalls();
    EXPECT_EQ(!calls.empty() && calls.front() == "DeleteFromListA", c.acts) << c.name;
    if (c.subscribed) device.Unsubscribe(log);
    fake.JoinCallbacks();
  }
  // A device on the network ignores local ports.
  QNDqtpDevice network(clock, fake.library, UdpPrinter(10, 0, 0, 5), kDeviceKindDqtp);
  EventLog log;
  network.Subscribe(&log, nullptr, kEventStatus, 0);
  DeviceAddressPair any = port(kAddressLocalJobLanguage, 10);
  ReleaseAndWaitForTheAnswer(network, any);
  EXPECT_TRUE(network.IsBound());
  network.Unsubscribe(log);
  fake.JoinCallbacks();
}

// A print job takes the port while the device's work waits in the library's bind: the
// release returns at once, the bind that comes back after it leaves nothing bound, and
// neither a poll nor a request binds the port again until the port is reclaimed.
TEST(DqtpDevicePorts, ReleaseDuringABindLeavesThePortFree) {
  FakeClock clock(1000);
  FakeDqtpLibrary fake;
  FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  const DeviceAddressPair lpt2 = Lpt2ControlProtocol();
  DeviceAddressPair job_port = lpt2;
  job_port.kind = kAddressLocalJobLanguage;
  std::atomic<bool> inside{false}, released{false}, left{false};
  fake.on_call = [&](const std::string& call) {
    if (call != "Bind" || inside.exchange(true)) return;  // the first bind is held
    testing::WaitUntil([&] { return released.load(); });
    left = true;
  };
  QNDqtpDevice device(clock, fake.library, lpt2, kDeviceKindDqtp, MakeThreadWorkQueue());
  device.SetDeviceHandle(0x80040001);
  EventLog log;
  device.Subscribe(&log, nullptr, kEventStatus, 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return inside.load(); })) << "the bind never began";
  device.ReleasePort(job_port);
  EXPECT_FALSE(left) << "the release waited for the bind";
  released = true;
  clock.Advance(120000);
  device.Poll(1);
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  device.GetPrinterData(testing::Owner(testing::NewClientReply(
      endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0x80040001, 1, testing::Lists(1, &status))));
  testing::WaitUntil([&] { return !transport.Sent().empty(); });
  fake.JoinCallbacks();
  EXPECT_FALSE(device.IsBound());
  const Lines calls = fake.TakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Bind"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Unbind"), 1);
  const auto sent = transport.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, -kErrorBusy);

  device.ReclaimPort(job_port);
  EXPECT_TRUE(testing::WaitUntil([&] { return device.IsBound(); }))
      << "the reclaimed port was not bound again";
  device.Unsubscribe(log);

}

// The print monitor takes the port back (having given up on the job) before the bind in
// flight at the release has returned: the release's answer comes with the reclaim, not at
// the device's next unbind, and the bind that returns afterwards keeps its end point.
TEST(DqtpDevicePorts, AReclaimBeforeTheBindInFlightReturnsAnswersTheRelease) {
  FakeClock clock(1000);
  FakeDqtpLibrary fake;
  DeviceWorkPool end_pool(1);
  const DeviceAddressPair lpt2 = Lpt2ControlProtocol();
  DeviceAddressPair job_port = lpt2;
  job_port.kind = kAddressLocalJobLanguage;
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, let_go = false;
  fake.on_call = [&](const std::string& call) {
    if (call != "Bind") return;
    std::unique_lock<std::mutex> hold(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(hold, [&] { return let_go; });
  };
  QNDqtpDevice device(clock, fake.library, lpt2, kDeviceKindDqtp, MakeThreadWorkQueue(),
                      end_pool);
  EventLog log;
  device.Subscribe(&log, nullptr, kEventStatus, 0);
  {
    std::unique_lock<std::mutex> hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::minutes(1), [&] { return inside; }));
  }
  std::atomic<bool> told{false};
  device.ReleasePortThen(job_port, [&] { told = true; });
  // The release's close has run when a marker behind it on the end pool has.
  std::atomic<bool> marker{false};
  end_pool.Post([&] { marker = true; });
  ASSERT_TRUE(testing::WaitUntil([&] { return marker.load(); }));
  EXPECT_FALSE(told) << "told while the bind was in flight";
  device.ReclaimPort(job_port);
  EXPECT_TRUE(told) << "the reclaim did not answer the release";
  {
    std::lock_guard<std::mutex> hold(mutex);
    let_go = true;
  }
  changed.notify_all();
  WaitForTheWorkQueued(device, fake, clock);
  EXPECT_TRUE(device.IsBound()) << "the bind returned after the reclaim gave its end point up";
  device.Unsubscribe(log);
}

// A print job takes the port while the device's own work is inside an unbind (a reconnect's
// close, which the library holds until its callbacks end): the window's release returns at
// once, without waiting for the device's work or calling the library; the job is told the
// port is free once the end point is closed, and nothing binds it again.
TEST(DqtpDevicePorts, ReleaseWhileTheWorkIsInAnUnbindLeavesTheWindowFree) {
  FakeClock clock(1000);
  FakeDqtpLibrary fake;
  DeviceWorkPool end_pool(1);
  const DeviceAddressPair lpt2 = Lpt2ControlProtocol();
  DeviceAddressPair job_port = lpt2;
  job_port.kind = kAddressLocalJobLanguage;
  QNDqtpDevice device(clock, fake.library, lpt2, kDeviceKindDqtp, MakeThreadWorkQueue(),
                      end_pool);
  EventLog log;
  device.Subscribe(&log, nullptr, kEventStatus, 0);
  WaitForTheWorkQueued(device, fake, clock);  // the subscribe, which notes the answers
  ASSERT_TRUE(device.IsRegistered());
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, let_go = false;
  fake.on_call = [&](const std::string& call) {
    if (call != "Unbind") return;
    std::unique_lock<std::mutex> hold(mutex);
    if (inside) return;  // the first unbind only
    inside = true;
    changed.notify_all();
    changed.wait(hold, [&] { return let_go; });
  };
  device.SetReconnectFlag();
  clock.Advance(60001);
  device.Poll(3);  // the poll's reconnect closes first
  {
    std::unique_lock<std::mutex> hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::minutes(1), [&] { return inside; }))
        << "the work never came to unbind";
  }
  std::atomic<bool> told{false};
  std::atomic<size_t> open_when_told{99};
  std::thread::id window;
  auto release = std::async(std::launch::async, [&] {
    window = std::this_thread::get_id();
    device.ReleasePortThen(job_port, [&] {
      open_when_told = fake.OpenEndPoints();
      told = true;
    });
  });
  EXPECT_EQ(release.wait_for(std::chrono::minutes(1)), std::future_status::ready)
      << "the window waited for the device's unbind";
  {
    std::lock_guard<std::mutex> hold(mutex);
    let_go = true;
  }
  changed.notify_all();
  release.wait();
  ASSERT_TRUE(testing::WaitUntil([&] { return told.load(); })) << "the job was never told";
  EXPECT_EQ(open_when_told.load(), 0u) << "told the port was free while it was bound";
  for (const std::thread::id& t : fake.CallersOf("Unbind")) EXPECT_NE(t, window);
  fake.TakeCalls();
  clock.Advance(60001);
  device.Poll(3);
  device.Unsubscribe(log);
  fake.JoinCallbacks();
  const Lines calls = fake.TakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Bind"), 0) << "bound the released port";
  EXPECT_FALSE(device.IsBound());
}

TEST_F(DqtpDeviceTest, JobRequests) {
  fake.AddJob(0x10001, 7);
  fake.AddJob(0x1002, 4);
  fake.AddJob(0x1003, 2);
  Subscribe();
  ASSERT_EQ(device.EnumJobs(testing::Owner(NewReply(QNRQ_ENUM_JOBS, testing::Numbers({5, 1, 4})))),
            0);
  Reply reply = LastReply();
  ASSERT_EQ(reply.status, 0);
  ASSERT_EQ(reply.lists.count(), 1u);
  const PropertyList& l = reply.lists.lists[0];
  ASSERT_EQ(l.count, 4u);
  EXPECT_EQ(l.values[0].value, 1u) << "first: the low word of the first job's id";
  EXPECT_EQ(l.values[1].value, 3u);
  EXPECT_EQ(l.values[3].length, 396u);

  // Cancel: result table.
  struct Case {
    uint16_t result;
    int32_t status;
    size_t jobs_after;
  } cancels[] = {{11, -87, 3}, {20, -1460, 3}, {21, -1460, 3}, {8, 0, 2}, {6, -29, 2}};
  for (const Case& c : cancels) {
    fake.cancel_result = c.result;
    ASSERT_EQ(device.SetJob(testing::Owner(
                  NewReply(QNRQ_SET_JOB, testing::JobChange(0x1002, 0, nullptr, 0, 3)))),
              0);
    EXPECT_EQ(LastReply().status, c.status) << c.result;
    EXPECT_EQ(device.Jobs().size(), c.jobs_after) << c.result;
  }
  // Another command: answered 0, nothing sent.
  fake.TakeCalls();
  ASSERT_EQ(device.SetJob(testing::Owner(
                NewReply(QNRQ_SET_JOB, testing::JobChange(0x1003, 0, nullptr, 0, 1)))),
            0);
  EXPECT_EQ(LastReply().status, 0);
  EXPECT_EQ(fake.TakeCalls(), Lines{});

  // A job the list does not hold is fetched; one the printer does not know answers -6.
  fake.AddJob(0x5000, 5);
  ASSERT_EQ(
      device.GetJob(testing::Owner(NewReply(QNRQ_GET_JOB, testing::Numbers({0x5000, 4}, "user")))),
      0);
  reply = LastReply();
  ASSERT_EQ(reply.status, 0);
  ASSERT_EQ(reply.lists.count(), 1u);
  const PropertyValue& record = reply.lists.lists[0].values[2];
  ASSERT_EQ(record.length, 132u);
  EXPECT_EQ(LoadLe32(ValueBytes(record) + 84), 4u) << "position among the printer's jobs, from 1";
  EXPECT_STREQ(reinterpret_cast<const char*>(ValueBytes(record) + 4), "SIM-PRINTER");
  ASSERT_EQ(device.GetJob(testing::Owner(NewReply(QNRQ_GET_JOB, testing::Numbers({0x6000, 5})))),
            0);
  EXPECT_EQ(LastReply().status, -6);
}


// --- the link work off the window thread ----------------------------------------------

// Work the test runs by hand: posted items wait until it runs them, on its own thread.
struct ManualWork {
  std::deque<std::function<void()>> items;
  bool stopped = false;
  void RunAll() {
    while (!items.empty()) {
      std::function<void()> item = std::move(items.front());
      items.pop_front();
      item();
    }
  }
};

class ManualWorkQueue final : public DeviceWorkQueue {
 public:
  explicit ManualWorkQueue(std::shared_ptr<ManualWork> work) : work_(std::move(work)) {}
  void Post(std::function<void()> item) override {
    if (!work_->stopped) work_->items.push_back(std::move(item));
  }
  void Stop() override {
    work_->stopped = true;
    work_->items.clear();
  }
  void StopThen(std::function<void()> last) override {
    Stop();
    last();
  }

 private:
  std::shared_ptr<ManualWork> work_;
};

const Lines kSubscribeCalls = {"Bind", "ListAttributes 601", "AppendToList", "GetA 601/126",
                               "ListObjectAttributes 201 x9"};

class DqtpDeviceQueueTest : public ::testing::Test {
 protected:
  DqtpDeviceQueueTest() { device->SetDeviceHandle(0x80040001); }
  std::unique_ptr<QNDqtpDevice> NewDevice() {
    return std::make_unique<QNDqtpDevice>(clock, fake.library, UdpPrinter(10, 0, 0, 5),
                                          kDeviceKindDqtp,
                                          std::make_unique<ManualWorkQueue>(work));
  }
  void Run() {
    work->RunAll();
    fake.JoinCallbacks();
  }

  // The replies sent so far: sequence number and status of each, in order.
  std::vector<std::pair<uint32_t, int32_t>> Replies() {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const SentMessage& m : transport.Sent())
      if (m.reply) out.emplace_back(m.Param(), m.status);
    return out;
  }

  FakeClock clock{1000};
  FakeDqtpLibrary fake;
  std::shared_ptr<ManualWork> work = std::make_shared<ManualWork>();
  std::unique_ptr<QNDqtpDevice> device = NewDevice();
  EventLog log;
  FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
};

// Every request that talks to the printer is taken (0) without a word to the printer and
// answered once from the device's work, in the order the requests came.
TEST_F(DqtpDeviceQueueTest, RequestsAreAnsweredFromTheDevicesWorkInOrder) {
  fake.AddJob(0x1001, 7);
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  const uint8_t job_data[4] = {};
  struct Request {
    uint32_t code;
    testing::RequestContent content;
    DeviceRequest operation;
  };
  const std::vector<Request> requests = {
      {QNRQ_GET_PRINTER_DATA, testing::Lists(1, &status), &QNDevice::GetPrinterData},
      {QNRQ_SET_PRINTER_DATA, testing::Lists(0, nullptr), &QNDevice::SetPrinterData},
      {QNRQ_ENUM_JOBS, testing::Numbers({0, 9, 1}), &QNDevice::EnumJobs},
      {QNRQ_GET_JOB, testing::Numbers({0x1001, 1}), &QNDevice::GetJob},
      {QNRQ_SET_JOB, testing::JobChange(0x1001, 0, job_data, 4, 3), &QNDevice::SetJob},
  };
  uint32_t sequence = 0;
  for (const Request& r : requests)
    EXPECT_EQ((device.get()->*r.operation)(testing::Owner(testing::NewClientReply(
                  endpoint, r.code, clock.Now(), 0x80040001, ++sequence, r.content))),
              0)
        << r.code;
  EXPECT_EQ(work->items.size(), requests.size());
  EXPECT_EQ(fake.TakeCalls(), Lines{});
  EXPECT_TRUE(transport.Sent().empty());

  Run();
  const std::vector<std::pair<uint32_t, int32_t>> expected = {{1, 0}, {2, 0}, {3, 0}, {4, 0},
                                                              {5, 0}};
  EXPECT_EQ(Replies(), expected);
  EXPECT_FALSE(device->IsBound());  // each request closed what it opened
}

// A silent printer's queue: four reads wait behind the one in progress, the client of two
// goes and the clock moves on a minute. When their turn comes none of them reaches the
// printer: the gone client's are dropped, the other two answered with the time-out at once;
// a fresh read after them is carried out.
TEST_F(DqtpDeviceQueueTest, QueuedRequestsOfAGoneClientOrTooOldNeverReachThePrinter) {
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  auto read = [&](uint32_t sequence, const char* computer) {
    return device->GetPrinterData(testing::Owner(
        testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0x80040001, sequence,
                                testing::Lists(1, &status), computer)));
  };
  EXPECT_EQ(read(1, "GONE"), 0);
  EXPECT_EQ(read(2, "GONE"), 0);
  EXPECT_EQ(read(3, "CLIENT"), 0);
  EXPECT_EQ(read(4, "CLIENT"), 0);
  transport.SetDead(testing::Address("GONE", 2001));
  clock.Advance(60000);
  EXPECT_EQ(read(5, "CLIENT"), 0);
  Run();
  const Lines calls = fake.TakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Bind"), 1) << "only the fresh read opened";
  EXPECT_EQ(Replies(), (std::vector<std::pair<uint32_t, int32_t>>{
                           {3, -kErrorTimeout}, {4, -kErrorTimeout}, {5, 0}}));
}

// A client asking faster than the printer answers: past the device's bound a request is
// refused at once with the busy error (the dispatcher answers it), never queued.
TEST_F(DqtpDeviceQueueTest, QueueRefusesPastItsBound) {
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  int32_t last = 0;
  uint32_t taken = 0;
  for (uint32_t sequence = 1; sequence <= kDeviceRequestBound + 5; ++sequence) {
    OwnedReply reply = testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(),
                                               0x80040001, sequence, testing::Lists(1, &status));
    last = device->GetPrinterData(reply);
    if (last != 0) continue;  // not taken: the caller answers it (here it is dropped)
    ++taken;
  }
  EXPECT_EQ(taken, kDeviceRequestBound);
  EXPECT_EQ(last, kAgentDeviceBusy);
  EXPECT_EQ(work->items.size(), kDeviceRequestBound);
  Run();
  EXPECT_EQ(Replies().size(), kDeviceRequestBound);
  OwnedReply reply = testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(),
                                             0x80040001, 99, testing::Lists(1, &status));
  EXPECT_EQ(device->GetPrinterData(reply), 0) << "taken again once drained";
  Run();
}

// A request whose printer cannot be reached is answered from the work with the error, in
// the form a refusal has: the handle the request named (here a printer queue's).
TEST_F(DqtpDeviceQueueTest, RequestThatCannotOpenIsAnsweredWithItsError) {
  fake.bind_result = dqtp::kResultTimeout;
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  EXPECT_EQ(device->GetPrinterData(
                testing::Owner(testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(),
                                                       0x10000001, 7, testing::Lists(1, &status)))),
            0);
  EXPECT_TRUE(transport.Sent().empty());
  Run();
  const auto sent = transport.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, -1460);
  EXPECT_EQ(sent[0].Id2(), 0x10000001u);
  EXPECT_EQ(sent[0].ListCount(), 1u);  // the request's lists, as a refusal sends them
}

// The device goes with requests queued: each is answered once with an error, nothing read;
// a request whose client has gone is dropped unanswered.
TEST_F(DqtpDeviceQueueTest, DeviceGoesWithRequestsQueued) {
  PropertyValue none{};
  PropertyList status{0x10003, 16, 0, &none};
  device->GetPrinterData(testing::Owner(testing::NewClientReply(
      endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0x80040001, 1, testing::Lists(1, &status))));
  device->GetJob(testing::Owner(testing::NewClientReply(
      endpoint, QNRQ_GET_JOB, clock.Now(), 0x80040001, 2, testing::Numbers({0x1001, 1}), "GONE")));
  device->EnumJobs(testing::Owner(testing::NewClientReply(
      endpoint, QNRQ_ENUM_JOBS, clock.Now(), 0x80040001, 3, testing::Numbers({0, 9, 1}))));
  transport.SetDead(testing::Address("GONE", 2001));
  device.reset();
  EXPECT_EQ(fake.TakeCalls(), Lines{});
  const std::vector<std::pair<uint32_t, int32_t>> expected = {{1, kAgentNotAvailable},
                                                              {3, kAgentNotAvailable}};
  EXPECT_EQ(Replies(), expected);
}

// A subscribe returns before the printer is bound or read; what it learns is told after,
// once, whatever else the window thread answered meanwhile.
TEST_F(DqtpDeviceQueueTest, SubscribeHandsItsLinkWorkOverAndReturns) {
  fake.AddJob(0x1001, 7);
  EXPECT_EQ(device->Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0), 0);
  EXPECT_EQ(fake.TakeCalls(), Lines{});
  EXPECT_FALSE(device->IsBound());
  EXPECT_EQ(work->items.size(), 1u);
  // A property read meanwhile is taken at once and waits its turn behind the subscribe.
  PropertyValue none{};
  PropertyList memory{0x10008, 16, 0, &none};
  EXPECT_EQ(device->GetPrinterData(
                testing::Owner(testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(),
                                                       0x80040001, 1, testing::Lists(1, &memory)))),
            0);
  EXPECT_EQ(work->items.size(), 2u);
  EXPECT_EQ(fake.TakeCalls(), Lines{});
  EXPECT_EQ(log.Take(), Lines{});

  Run();
  Lines calls = fake.TakeCalls();
  ASSERT_GE(calls.size(), kSubscribeCalls.size());
  calls.resize(kSubscribeCalls.size());  // the property read's own calls follow
  EXPECT_EQ(calls, kSubscribeCalls);
  EXPECT_EQ(Replies(), (std::vector<std::pair<uint32_t, int32_t>>{{1, 0}}));
  EXPECT_TRUE(device->IsBound());
  // Each once: the status (from the callback thread) and the job (from the refresh). The
  // printing flag the job sets comes with one more status event, before or after the
  // status answer, as the two threads meet.
  const Lines events = log.Take();
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(std::count(events.begin(), events.end(), "job 4097 0x2000000"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "status 10001 0 3 flags 0"), 1);
}

// A poll's reads queue behind the subscribe's, at most one poll waits, and a poll whose
// printer answered meanwhile reads nothing; the events come in the order of the work.
TEST_F(DqtpDeviceQueueTest, PollsQueueBehindTheSubscribeOneAtATime) {
  device->Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0);
  clock.Advance(60000);
  device->Poll(1);
  device->Poll(1);
  EXPECT_EQ(work->items.size(), 2u);
  EXPECT_EQ(fake.TakeCalls(), Lines{});
  Run();
  EXPECT_EQ(fake.TakeCalls(), kSubscribeCalls);  // the poll found the printer just read

  fake.SetStatus(1, 40000, 0);
  clock.Advance(10000);
  device->Poll(1);
  EXPECT_EQ(fake.TakeCalls(), Lines{});
  Run();
  EXPECT_EQ(fake.TakeCalls(),
            (Lines{"GetA 601/126", "ListObjectAttributes 201 x9", "AppendToList"}));
  Lines statuses;
  for (const std::string& e : log.Take())
    if (e.rfind("status", 0) == 0) statuses.push_back(e.substr(0, 12));
  EXPECT_EQ(statuses, (Lines{"status 10001", "status 40000"}));
}

// The subscriber leaves before its subscribe's turn, or while it runs: the link is closed
// behind it and the subscriber hears nothing after it left.
TEST_F(DqtpDeviceQueueTest, SubscriberLeavesBeforeOrDuringItsSubscribe) {
  device->Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0);
  device->Unsubscribe(log);
  Run();
  EXPECT_EQ(fake.TakeCalls(), Lines{});  // nothing was opened for nobody
  EXPECT_FALSE(device->IsBound());

  fake.on_call = [&](const std::string& call) {
    if (call == "AppendToList") device->Unsubscribe(log);
  };
  device->Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0);
  Run();
  fake.on_call = nullptr;
  const Lines calls = fake.TakeCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(Lines(calls.end() - 2, calls.end()), (Lines{"DeleteFromListA", "Unbind"}));
  EXPECT_FALSE(device->IsBound());
  EXPECT_EQ(log.Take(), Lines{});
}

// The device goes (printer removed, agent stopping) with its work still queued: the work
// is dropped, never run on the gone device, and the link it had is closed.
TEST_F(DqtpDeviceQueueTest, DeviceGoesWithWorkQueued) {
  device->Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0);
  Run();
  fake.TakeCalls();
  log.Take();
  clock.Advance(60000);
  device->Poll(1);
  device->Unsubscribe(log);
  EXPECT_EQ(work->items.size(), 2u);
  device.reset();
  EXPECT_TRUE(work->stopped);
  EXPECT_TRUE(work->items.empty());
  EXPECT_EQ(fake.TakeCalls(), (Lines{"DeleteFromListA", "Unbind"}));
  EXPECT_EQ(log.Take(), Lines{});
}

// Without subscribers a bound device is closed once: timer ticks while that close waits
// its turn (or hangs) add no more closes.
TEST_F(DqtpDeviceQueueTest, UnwatchedDevicePostsOneClose) {
  device->Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0);
  Run();
  device->Unsubscribe(log);
  for (int tick = 0; tick < 5; ++tick) device->Poll(1);
  EXPECT_EQ(work->items.size(), 1u);
  fake.TakeCalls();
  Run();
  EXPECT_EQ(fake.TakeCalls(), (Lines{"DeleteFromListA", "Unbind"}));
  EXPECT_FALSE(device->IsBound());
}

// A print job takes the port while the subscribe's work is inside one of its steps (each a
// wait for the printer), the release coming on another thread as the window's does: the
// port ends unbound and not counted as registered, and no later step binds or registers
// again, whichever step the release came in.
TEST(DqtpDevicePorts, ReleaseDuringAnyStepOfTheSubscribeLeavesThePortFree) {
  const char* const steps[] = {"Bind", "ListAttributes 601", "AppendToList", "GetA 601/126",
                               "ListObjectAttributes 201 x9"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    FakeClock clock(1000);
    FakeDqtpLibrary fake;
    const DeviceAddressPair lpt2 = Lpt2ControlProtocol();
    DeviceAddressPair job_port = lpt2;
    job_port.kind = kAddressLocalJobLanguage;
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, released = false;
    fake.on_call = [&](const std::string& call) {
      if (call != step) return;
      std::unique_lock<std::mutex> hold(mutex);
      inside = true;
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
    };
    auto work = std::make_shared<ManualWork>();
    QNDqtpDevice device(clock, fake.library, lpt2, kDeviceKindDqtp,
                        std::make_unique<ManualWorkQueue>(work));
    device.SetDeviceHandle(0x80040001);
    EventLog log;
    device.Subscribe(&log, nullptr, kEventStatus, 0);
    std::thread worker([&] { work->RunAll(); });  // the device's work
    {
      std::unique_lock<std::mutex> hold(mutex);
      ASSERT_TRUE(changed.wait_for(hold, std::chrono::minutes(1), [&] { return inside; }));
    }
    fake.TakeCalls();
    std::atomic<bool> free{false};
    device.ReleasePortThen(job_port, [&] { free = true; });  // the window's thread
    {
      std::lock_guard<std::mutex> hold(mutex);
      released = true;
    }
    changed.notify_all();
    worker.join();
    ASSERT_TRUE(testing::WaitUntil([&] { return free.load(); })) << "the port was never said free";
    fake.JoinCallbacks();
    EXPECT_FALSE(device.IsBound());
    EXPECT_FALSE(device.IsRegistered());
    const Lines calls = fake.TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Bind"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AppendToList"), 0);
    // A registration sent (answered or not) is withdrawn: the printer would keep it.
    const bool sent = std::string(step) != "Bind" && std::string(step) != "ListAttributes 601";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DeleteFromListA"), sent ? 1 : 0);
    device.Unsubscribe(log);
  }
}

// The device's work is inside one of its calls to the library (a subscribe's step, a read
// of the printer's echo followed by a read of its product name, a poll's registration)
// when the device is called off on another thread: it ends, or a print job takes its port.
// The call-off unbinds while the call is held; once the call returns, the work takes no
// further step that reaches the library, with the end point it unbound or with none.
TEST(DqtpDeviceCallOff, NoCallReachesTheLibraryOnceTheEndPointIsUnbound) {
  enum class Work { kSubscribe, kRead, kPoll };
  const struct {
    Work work;
    const char* held;
  } steps[] = {
      {Work::kSubscribe, "ListAttributes 601"}, {Work::kSubscribe, "AppendToList"},
      {Work::kSubscribe, "GetA 601/126"},       {Work::kSubscribe, "ListObjectAttributes 201 x9"},
      {Work::kRead, "Echo"},                    {Work::kPoll, "AppendToList"},
  };
  for (const auto& step : steps) {
    for (const bool ends : {true, false}) {
      SCOPED_TRACE(std::string(step.held) + (ends ? ", the device ends" : ", the port released"));
      FakeClock clock(1000);
      FakeDqtpLibrary fake;
      DeviceWorkPool end_pool(1);
      FakeTransport transport;
      auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
      const DeviceAddressPair lpt2 = Lpt2ControlProtocol();
      DeviceAddressPair job_port = lpt2;
      job_port.kind = kAddressLocalJobLanguage;
      std::mutex mutex;
      std::condition_variable changed;
      bool armed = step.work == Work::kSubscribe, inside = false, let_go = false;
      fake.on_call = [&](const std::string& call) {
        std::unique_lock<std::mutex> hold(mutex);
        if (!armed || inside || call != step.held) return;
        inside = true;
        changed.notify_all();
        changed.wait(hold, [&] { return let_go; });
      };
      EventLog log;
      auto* device = new QNDqtpDevice(clock, fake.library, lpt2, kDeviceKindDqtp,
                                      MakeThreadWorkQueue(), end_pool);
      device->SetDeviceHandle(0x80040001);
      device->Subscribe(&log, nullptr, kEventStatus, 0);
      auto arm = [&] {
        WaitForTheWorkQueued(*device, fake, clock);  // the subscribe, which notes the answers
        ASSERT_TRUE(device->IsRegistered());
        std::lock_guard<std::mutex> hold(mutex);
        armed = true;
      };
      PropertyValue none{};
      const PropertyList lists[2] = {{0xD0, 16, 0, &none}, {0x10001, 16, 0, &none}};
      if (step.work == Work::kRead) {
        arm();
        ASSERT_EQ(device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
                      endpoint, 1, clock.Now(), testing::Lists(2, lists)))),
                  0);
      } else if (step.work == Work::kPoll) {
        arm();
        clock.Advance(60001);
        device->Poll(3);
      }
      {
        std::unique_lock<std::mutex> hold(mutex);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::minutes(1), [&] { return inside; }))
            << "the work never came to the step";
      }
      const size_t unbinds = fake.CallersOf("Unbind").size();
      std::atomic<bool> done{false};
      if (ends)
        device->End([&] { done = true; });
      else
        device->ReleasePortThen(job_port, [&] { done = true; });
      const auto let_the_call_go = [&] {
        {
          std::lock_guard<std::mutex> hold(mutex);
          let_go = true;
        }
        changed.notify_all();
      };
      // A registration on its way is waited for (its answer or the library's time-out)
      // before its withdrawal and the unbind.
      const bool registration = std::string(step.held) == "AppendToList";
      if (registration) let_the_call_go();
      ASSERT_TRUE(testing::WaitUntil([&] { return fake.CallersOf("Unbind").size() > unbinds; }))
          << "the call-off never unbound";
      if (!registration) let_the_call_go();
      ASSERT_TRUE(testing::WaitUntil([&] { return done.load(); }));
      if (!ends) {
        device->Unsubscribe(log);
        delete device;  // waits for the item in progress
      }
      fake.JoinCallbacks();
      EXPECT_EQ(fake.CallsWithoutOpenEndPoint(), Lines{})
          << "all calls: " << ::testing::PrintToString(fake.TakeCalls());
    }
  }
}

}  // namespace
}  // namespace zp
