#include "agent/portable/alert_waiters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/tests/agent_test_fakes.h"

namespace zp {
namespace {

using testing::FakeClock;

// The waiters with hooks that record the registrations opened and closed.
struct Fixture {
  FakeClock clock;
  std::mutex lock;
  std::vector<uint32_t> opened, closed;
  int32_t open_result = 0;
  std::function<void()> while_opening;  // runs inside the open hook, when set
  AlertWaiters waiters{clock,
                         [this](uint32_t r) {
                           if (while_opening) while_opening();
                           std::lock_guard<std::mutex> g(lock);
                           opened.push_back(r);
                           return open_result;
                         },
                         [this](uint32_t r) {
                           std::lock_guard<std::mutex> g(lock);
                           closed.push_back(r);
                         }};
  uint32_t Opened(size_t i) {
    std::lock_guard<std::mutex> g(lock);
    return i < opened.size() ? opened[i] : 0;
  }
  std::vector<uint32_t> AllOpened() {
    std::lock_guard<std::mutex> g(lock);
    return opened;
  }
  std::vector<uint32_t> Closed() {
    std::lock_guard<std::mutex> g(lock);
    return closed;
  }
};

QueuedAlert Trap(int32_t specific) {
  QueuedAlert alert;
  alert.generic_trap = 6;
  alert.specific_trap = specific;
  return alert;
}

TEST(AlertWaiters, EachWaiterGetsItsOwnCopyWithItsOwnContext) {
  Fixture f;
  QueuedAlert out;
  // First waits open the two streams and find nothing.
  EXPECT_EQ(f.waiters.Wait(100, 7, 0, &out), AlertWaiters::kNone);
  EXPECT_EQ(f.waiters.Wait(200, 9, 0, &out), AlertWaiters::kNone);
  ASSERT_NE(f.Opened(0), f.Opened(1));
  f.waiters.Deliver(f.Opened(0), Trap(1));
  f.waiters.Deliver(f.Opened(1), Trap(2));
  f.waiters.Deliver(f.Opened(0), Trap(3));
  f.waiters.Deliver(12345, Trap(4));  // no such registration: dropped

  EXPECT_EQ(f.waiters.Wait(200, 9, 0, &out), AlertWaiters::kDelivered);
  EXPECT_EQ(out.specific_trap, 2);
  EXPECT_EQ(out.context, 9);
  EXPECT_EQ(f.waiters.Wait(200, 9, 0, &out), AlertWaiters::kNone);
  for (int32_t expected : {1, 3}) {
    EXPECT_EQ(f.waiters.Wait(100, 7, 0, &out), AlertWaiters::kDelivered);
    EXPECT_EQ(out.specific_trap, expected);
    EXPECT_EQ(out.context, 7);
  }
  EXPECT_EQ(f.waiters.Wait(100, 7, 0, &out), AlertWaiters::kNone);
}

TEST(AlertWaiters, EndWakesAPendingWaitAndClosesTheRegistration) {
  Fixture f;
  QueuedAlert out;
  ASSERT_EQ(f.waiters.Wait(100, 1, 0, &out), AlertWaiters::kNone);
  auto pending = std::async(std::launch::async, [&] {
    QueuedAlert alert;
    return f.waiters.Wait(100, 1, 60000, &alert);
  });
  // An End that comes before the other thread's wait has begun leaves that wait to open a
  // new stream, which the next End ends: End is repeated until the wait returns.
  ASSERT_TRUE(testing::WaitUntil([&] {
    EXPECT_EQ(f.waiters.End(100, 1), 0);
    return pending.wait_for(std::chrono::milliseconds(250)) == std::future_status::ready;
  })) << "the wait never returned";

  EXPECT_EQ(pending.get(), AlertWaiters::kEnded);
  EXPECT_EQ(f.Closed(), f.AllOpened());  // every stream opened is closed, in order
  EXPECT_EQ(f.waiters.Count(), 0u);
  // Ending a waiter that has no stream returns at once; a later wait opens a new stream.
  EXPECT_EQ(f.waiters.End(100, 1), 0);
  const size_t streams = f.AllOpened().size();
  EXPECT_EQ(f.waiters.Wait(100, 1, 0, &out), AlertWaiters::kNone);
  ASSERT_EQ(f.AllOpened().size(), streams + 1);
  EXPECT_NE(f.AllOpened().back(), f.Opened(0));
  f.waiters.EndAll();
  EXPECT_EQ(f.Closed(), f.AllOpened());
}

// A second client that names the first's waiter id with a context of its own is refused:
// it neither ends the stream nor takes its alerts, and the stream goes on for its holder.
TEST(AlertWaiters, OnlyTheHolderOfAStreamsContextEndsItOrTakesItsAlerts) {
  Fixture f;
  QueuedAlert out;
  ASSERT_EQ(f.waiters.Wait(100, 7, 0, &out), AlertWaiters::kNone);
  EXPECT_EQ(f.waiters.End(100, 8), AlertWaiters::kRefused);
  f.waiters.Deliver(f.Opened(0), Trap(1));
  EXPECT_EQ(f.waiters.Wait(100, 8, 0, &out), AlertWaiters::kRefused);
  EXPECT_EQ(f.waiters.Wait(100, 7, 0, &out), AlertWaiters::kDelivered);
  EXPECT_EQ(out.specific_trap, 1);
  EXPECT_EQ(out.context, 7);
  EXPECT_TRUE(f.Closed().empty());
  EXPECT_EQ(f.AllOpened().size(), 1u);
  EXPECT_EQ(f.waiters.End(100, 7), 0);
  EXPECT_EQ(f.Closed(), f.AllOpened());
}

TEST(AlertWaiters, AWaitIsBoundedEvenWhenTheCallerAsksForLonger) {
  Fixture f;
  QueuedAlert out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(f.waiters.Wait(1, 0, 0xFFFFFFFFu, &out), AlertWaiters::kNone);
  // Bounded by the agent's longest wait, not the caller's 49 days: it returns (a minute only
  // says that it hung) and not before that longest wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(AlertWaiters::kLongestWaitMs - 100));
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

TEST(AlertWaiters, AFullQueueDropsItsOldestAlert) {
  Fixture f;
  QueuedAlert out;
  ASSERT_EQ(f.waiters.Wait(1, 0, 0, &out), AlertWaiters::kNone);
  const size_t sent = AlertWaiters::kQueueLimit + 5;
  for (size_t i = 0; i < sent; ++i) f.waiters.Deliver(f.Opened(0), Trap(static_cast<int32_t>(i)));
  ASSERT_EQ(f.waiters.Wait(1, 0, 0, &out), AlertWaiters::kDelivered);
  EXPECT_EQ(out.specific_trap, 5);
  size_t left = 1;
  while (f.waiters.Wait(1, 0, 0, &out) == AlertWaiters::kDelivered) ++left;
  EXPECT_EQ(left, AlertWaiters::kQueueLimit);
  EXPECT_EQ(out.specific_trap, static_cast<int32_t>(sent - 1));
}

TEST(AlertWaiters, ARegistrationThatCannotBeOpenedIsReportedAndLeavesNoWaiter) {
  Fixture f;
  f.open_result = -1714;
  QueuedAlert out;
  EXPECT_EQ(f.waiters.Wait(1, 0, 0, &out), -1714);
  EXPECT_EQ(f.waiters.Count(), 0u);
  EXPECT_TRUE(f.Closed().empty());
}

TEST(AlertWaiters, IdleWaitersExpireOnTheClock) {
  Fixture f;
  QueuedAlert out;
  ASSERT_EQ(f.waiters.Wait(1, 0, 0, &out), AlertWaiters::kNone);
  f.clock.Advance(AlertWaiters::kIdleTimeoutMs / 2);
  ASSERT_EQ(f.waiters.Wait(2, 0, 0, &out), AlertWaiters::kNone);
  f.clock.Advance(AlertWaiters::kIdleTimeoutMs / 2 - 1);
  f.waiters.Expire();
  EXPECT_EQ(f.waiters.Count(), 2u);
  f.clock.Advance(1);
  f.waiters.Expire();
  EXPECT_EQ(f.Closed(), std::vector<uint32_t>{f.Opened(0)});
  // A waiter in a wait is not idle, however long ago it last asked: here a first wait, held
  // while its stream opens, beside the waiter that has not asked since.
  std::promise<void> entered, release;
  f.while_opening = [&] {
    entered.set_value();
    release.get_future().wait();
  };
  auto pending = std::async(std::launch::async, [&] {
    QueuedAlert alert;
    return f.waiters.Wait(3, 0, 0, &alert);
  });
  entered.get_future().wait();
  f.clock.Advance(AlertWaiters::kIdleTimeoutMs);
  f.waiters.Expire();
  EXPECT_EQ(f.waiters.Count(), 1u);
  EXPECT_EQ(f.Closed(), (std::vector<uint32_t>{f.Opened(0), f.Opened(1)}));
  release.set_value();
  EXPECT_EQ(pending.get(), AlertWaiters::kNone);
}

TEST(AlertWaiters, CopyTrapKeepsTheValuesAndAtMostEightIndexes) {
  struct Value {
    uint16_t type, length;
    uint8_t bytes[8];
  };
  Value text{4, 5, {'h', 'e', 'l', 'l', 'o'}};
  Value number{2, 4, {7, 0, 0, 0}};
  MibRowEntry rows[2] = {};
  rows[0].handle = 0x10002;
  rows[0].value = reinterpret_cast<MibValue*>(&text);
  rows[0].index_count = 9;
  for (auto& index : rows[0].index) index = reinterpret_cast<MibValue*>(&number);
  rows[1].handle = 0x10003;
  DeviceAddressPair from{};
  from.kind = 17;
  const QueuedAlert alert = CopyTrap(&from, -5, 2, 0x30001, 6, 12, 999, 2, rows);
  EXPECT_TRUE(alert.has_sender);
  EXPECT_EQ(alert.sender.kind, 17);
  EXPECT_EQ(alert.status, -5);
  EXPECT_EQ(alert.enterprise, 0x30001u);
  ASSERT_EQ(alert.variables.size(), 2u);
  EXPECT_EQ(std::string(alert.variables[0].value.data.begin(), alert.variables[0].value.data.end()),
            "hello");
  EXPECT_EQ(alert.variables[0].indexes.size(), 8u);
  EXPECT_EQ(alert.variables[0].indexes[7].data, (std::vector<uint8_t>{7, 0, 0, 0}));
  EXPECT_FALSE(alert.variables[1].has_value);
  EXPECT_FALSE(CopyTrap(nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr).has_sender);
}

}  // namespace
}  // namespace zp
