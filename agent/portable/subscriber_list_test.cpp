/*
 * Exercises the subscriber list through a subclass that logs every hook and sinks that log their
 * notifications and releases. A lock that counts its holders lets each callout assert that it runs
 * unlocked. The tests cover the order of hooks and releases, the mask and text filter, expiry
 * across the 32-bit tick wrap, and how real sink kinds compare. A stress run pits notifier threads
 * against subscribe, unsubscribe and expire.
 */
#include "agent/portable/subscriber_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/portable/client_sink.h"
#include "agent/portable/device.h"

namespace zp {
namespace {

using testing::FakeClock;

// Records what happens to the sinks and hooks of one list, in order.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(line);
  }
};

// A lock that tells whether it is held, so the callouts can check that it is not.
class WatchedLock final : public AgentLock {
 public:
  explicit WatchedLock(std::atomic<int>& held) : held_(held) {}
  void Lock() override {
    mutex_.lock();
    ++held_;
  }
  void Unlock() override {
    --held_;
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
  std::atomic<int>& held_;
};

// Shared by every HookedList; non-zero only while a WatchedLock is held. The stress test uses the
// default lock, so it leaves this at 0.
std::atomic<int> g_held{0};

// A sink named by a key; sinks with equal keys are the same subscriber.
class TestSink final : public QNEventSink {
 public:
  TestSink(Log& log, std::string key, bool alive = true)
      : log_(log), key_(std::move(key)), alive_(alive) {}
  int Notify(QNSubscriberList*, uint32_t event, const char* text, uint32_t, uint32_t, uint32_t,
             const PropertyList*) override {
    EXPECT_EQ(g_held.load(), 0) << "notified under the list lock";
    log_.Add("notify " + key_ + " " + std::to_string(event) + " " + (text ? text : "-"));
    return 0;
  }
  void Release(int reason) override {
    EXPECT_EQ(g_held.load(), 0) << "released under the list lock";
    log_.Add("release " + key_ + " " + std::to_string(reason));
    // Test sinks handed to Subscribe are heap-allocated; a stack probe is never released because
    // the list never owns it.
    delete this;
  }
  bool IsSame(const QNEventSink& other) const override {
    // Only kOther sinks are compared by key; the cast assumes every such sink in these tests is a
    // TestSink.
    return other.Kind() == SinkKind::kOther && static_cast<const TestSink&>(other).key_ == key_;
  }
  bool IsAlive() override {
    EXPECT_EQ(g_held.load(), 0) << "asked under the list lock";
    return alive_;
  }

 private:
  Log& log_;
  std::string key_;
  bool alive_;
};

class HookedList final : public QNSubscriberList {
 public:
  HookedList(FakeClock& clock, Log& log)
      : QNSubscriberList(clock, std::make_unique<WatchedLock>(g_held)), log_(log) {}

 protected:
  void OnFirstSubscriber(size_t count, QNEventSink*, const char* text) override {
    Hook("hook0", count, text);
  }
  void OnSubscriberTextChanged(size_t count, QNEventSink*, const char* old_text,
                               const char* new_text) override {
    Hook("hook1", count, (std::string(old_text) + ">" + new_text).c_str());
  }
  void OnSubscriberRenewed(size_t count, QNEventSink*, const char* text) override {
    Hook("hook2", count, text);
  }
  void OnSubscriberRemoved(size_t count, QNEventSink*, const char* text) override {
    Hook("hook3", count, text);
  }

 private:
  void Hook(const char* name, size_t count, const char* text) {
    EXPECT_EQ(g_held.load(), 0) << name << " called under the list lock";
    log_.Add(std::string(name) + " " + std::to_string(count) + " " + text);
  }
  Log& log_;
};

TEST(SubscriberList, HooksAndReleasesInOrderWithoutTheLock) {
  FakeClock clock;
  Log log;
  {
    HookedList list(clock, log);
    list.Subscribe(new TestSink(log, "a"), "LPT1:", 3, 0);
    list.Subscribe(new TestSink(log, "b"), nullptr, 2, 0);
    list.Subscribe(new TestSink(log, "a"), "LPT1:", 1, 0);  // renewed
    list.Subscribe(new TestSink(log, "a"), "LPT2:", 1, 0);  // text changed
    Log other;
    // The probe lives in another log and equals b by key, so it can remove b without being owned
    // or released by the list.
    TestSink probe(other, "b");
    list.Unsubscribe(probe);
    list.Unsubscribe(probe);  // no longer there: nothing happens
    list.Subscribe(new TestSink(log, "c", false), nullptr, 2, 0);
    list.Expire();  // c is not alive
    list.Subscribe(new TestSink(log, "d"), nullptr, 2, 0);
    EXPECT_EQ(list.SubscriberCount(), 2u);
  }
  // Reasons print as integers: 1 for replaced, 2 for expired, 0 at destruction. hook0 follows
  // every addition with the count after it, and each replaced a is released right after its hook,
  // at the end of Subscribe.
  const std::vector<std::string> expected = {
      "hook0 1 LPT1:",       "hook0 2 ",           "hook2 2 LPT1:", "release a 1",
      "hook1 2 LPT1:>LPT2:", "release a 1",        "hook3 1 ",      "release b 1",
      "hook0 2 ",            "hook3 1 ",           "release c 2",   "hook0 2 ",
      "release a 0",         "release d 0",
  };
  EXPECT_EQ(log.lines, expected);
}

TEST(SubscriberList, MaskAndTextFilter) {
  struct Case {
    const char* filter;
    uint32_t mask;
    uint32_t event;
    const char* text;
    bool delivered;
  };
  const Case cases[] = {
      {"", 2, 2, "LPT1:", true},         // no filter
      {"LPT1:", 2, 2, "LPT1:", true},    // equal filter
      {"LPT2:", 2, 2, "LPT1:", false},   // another port
      {"lpt1:", 2, 2, "LPT1:", false},   // case differs
      {"LPT2:", 2, 2, nullptr, true},    // an event without text passes every filter
      {"", 8, 2, nullptr, false},        // mask 8 takes no status events
      {"", 8, 1, nullptr, false},
      {"", 8, 8, nullptr, true},
      {"", 3, 1, "x", true},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    Log log;
    HookedList list(clock, log);
    list.Subscribe(new TestSink(log, "s"), c.filter, c.mask, 0);
    // Drops the hook0 line, so the first remaining line can only be a delivery.
    log.lines.clear();
    list.Notify(c.event, c.text, 0, 0, 0, nullptr);
    // rfind with position 0 is a starts-with test on the first logged line.
    const bool delivered = !log.lines.empty() && log.lines[0].rfind("notify", 0) == 0;
    EXPECT_EQ(delivered, c.delivered) << c.filter << " mask " << c.mask << " event " << c.event;
  }
}

TEST(SubscriberList, ExpiryAcrossTheTickWrap) {
  struct Case {
    uint32_t subscribed;
    uint32_t timeout;
    uint32_t checked;
    bool expired;
  };
  // For example, 0xFFFFFF00 + 0xF0 gives expiry 0xFFFFFFF0, equal to now, so it stays. A huge
  // time-out is clamped to 0x7FFFFFFF, so expiry 1000 + 0x7FFFFFFF is kept at that tick and
  // dropped one tick later.
  const Case cases[] = {
      {1000, 0, 0x7FFFFFFF, false},            // 0: never expires
      {1000, 500, 1500, false},                // expiry tick itself: still there
      {1000, 500, 1501, true},
      {0xFFFFFF00, 0x100 - 0x10, 0xFFFFFFF0, false},
      {0xFFFFFF00, 0x80, 0x10, true},          // expiry just below 2^32, now past 0
      {0xFFFFFFF0, 0x10, 0, false},            // sum 0 is stored as 1 ...
      {0xFFFFFFF0, 0x10, 2, true},             // ... and does expire
      {1000, 0xFFFFFFFF, 1001, false},         // a huge time-out is not expired at once
      {1000, 0xFFFFFFFF, 1000u + 0x7FFFFFFFu, false},
      {1000, 0xFFFFFFFF, 1001u + 0x7FFFFFFFu, true},
  };
  for (const Case& c : cases) {
    FakeClock clock(c.subscribed);
    Log log;
    HookedList list(clock, log);
    list.Subscribe(new TestSink(log, "s"), nullptr, 2, c.timeout);
    clock.Set(c.checked);
    list.Expire();
    // With a single subscription, a count of zero means it expired.
    EXPECT_EQ(list.SubscriberCount() == 0, c.expired)
        << std::hex << c.subscribed << " + " << c.timeout << " at " << c.checked;
  }
}

TEST(SubscriberList, SinkKindsNeverCompareEqualAcrossKinds) {
  FakeClock clock;
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 1);
  const PTAddress a = testing::Address("PC1", 2001);
  QNClientSink client1(std::make_unique<QNClientTarget>(QNClientTarget{a, endpoint, 0x80010001}));
  QNClientSink client2(std::make_unique<QNClientTarget>(QNClientTarget{a, endpoint, 0x10000005}));
  QNClientSink client3(std::make_unique<QNClientTarget>(
      QNClientTarget{testing::Address("pc1", 2001), endpoint, 0x80010001}));
  // Two devices built from the same pair and name and given the same handle compare equal; a
  // device and a client never do, in either direction.
  DeviceAddressPair pair{};
  QNNetDevice device(clock, pair, "DQTP");
  device.SetDeviceHandle(0x80010001);
  QNNetDevice same(clock, pair, "DQTP");
  same.SetDeviceHandle(0x80010001);

  EXPECT_TRUE(client1.IsSame(client2));   // the object is not compared
  EXPECT_FALSE(client1.IsSame(client3));  // computer names compare case-sensitively
  EXPECT_TRUE(device.IsSame(same));
  EXPECT_FALSE(device.IsSame(client1));
  EXPECT_FALSE(client1.IsSame(device));
}

// Notifier threads deliver events while the window thread subscribes, renews, expires and
// unsubscribes. Every sink must be released exactly once, never while a delivery to it
// runs, and nothing may deadlock.
TEST(SubscriberList, NotifiersAgainstSubscribeExpireAndUnsubscribe) {
  // live counts constructed sinks minus released ones; released catches a second Release and any
  // delivery after Release.
  struct CountingSink final : public QNEventSink {
    CountingSink(std::atomic<int>& live, int key, bool alive) : live(live), key(key), alive(alive) {
      ++live;
    }
    int Notify(QNSubscriberList*, uint32_t, const char*, uint32_t, uint32_t, uint32_t,
               const PropertyList*) override {
      EXPECT_FALSE(released.load()) << "a released sink was notified";

      return 0;
    }
    void Release(int) override {
      // exchange returns the previous value, so a second Release fails this check.
      EXPECT_FALSE(released.exchange(true));
      --live;
      delete this;
    }
    bool IsSame(const QNEventSink& o) const override {
      return o.Kind() == SinkKind::kOther && static_cast<const CountingSink&>(o).key == key;
    }
    bool IsAlive() override { return alive; }
    std::atomic<int>& live;
    int key;
    bool alive;
    std::atomic<bool> released{false};
  };

  std::atomic<int> live{0};
  auto run = std::async(std::launch::async, [&] {
    FakeClock clock;
    // Uses the default lock, not the watched one.
    QNSubscriberList list(clock);
    std::atomic<bool> stop{false};
    std::vector<std::thread> notifiers;
    // The notifiers loop with event 2, which matches the mask 2 of every subscription, so every
    // live record is a delivery target.
    for (int t = 0; t < 3; ++t)
      notifiers.emplace_back([&] {
        while (!stop) list.Notify(2, nullptr, 0, 0, 0, nullptr);
      });
    for (int i = 0; i < 20000; ++i) {
      const int key = i % 16;
      // Keys repeat every 16 iterations, so most calls replace an earlier record. Every seventh
      // sink is not alive, and time-outs of 0, 5 or 10 ticks against a clock advancing 3 per
      // iteration make timed records expire within a few iterations.
      list.Subscribe(new CountingSink(live, key, i % 7 != 0), nullptr, 2, (i % 3) * 5);
      if (i % 5 == 0) {
        // The probe targets a different key, (key + 3) % 16, so it removes a record other than the
        // one just subscribed, when one exists.
        CountingSink probe(live, (key + 3) % 16, true);
        list.Unsubscribe(probe);
        probe.released = true;  // the probe stays ours
        // The probe was counted by its constructor but is never Released, so live is lowered by
        // hand.
        --live;
      }
      clock.Advance(3);
      // Expire runs only every eleventh iteration, so dead and expired records pile up and are
      // removed while deliveries to them may still run.
      if (i % 11 == 0) list.Expire();
    }
    // The notifiers are joined before the lambda ends, so the list's destructor releases the
    // remaining sinks with no delivery in flight.
    stop = true;
    for (std::thread& t : notifiers) t.join();
  });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready)
      << "deadlock between notifiers and the window thread";
  run.get();
  // live is back to 0 only if every sink, including those released by the destructor, was Released
  // exactly once.
  EXPECT_EQ(live.load(), 0);
}

}  // namespace
}  // namespace zp
