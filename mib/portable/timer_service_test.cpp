/*
 * Tests the tick arithmetic, id assignment with wrapping and skipping, and what a callback that
 * starts a timer sees. Every callback writes its id and user value into the global fired list.
 */
#include "mib/portable/timer_service.h"

#include <gtest/gtest.h>

#include <vector>

#include "contracts/portable/mib_types.h"

namespace zp {
namespace {

std::vector<std::pair<uint16_t, uintptr_t>> fired;
void Record(uint16_t id, uintptr_t user) { fired.push_back({id, user}); }

// Starts one timer and returns the tick on which it fired, or -1 when it did not fire within 99
// ticks; fired is cleared first.
int TicksUntilFired(TimerService& timers, uint32_t ms) {
  fired.clear();
  uint16_t id;
  EXPECT_EQ(timers.Start(&id, ms, Record, 7), kMibOk);
  for (int tick = 1; tick < 100; ++tick) {
    timers.Tick();
    if (!fired.empty()) return tick;
  }
  return -1;
}

TEST(TimerService, FiresOnTheTickTheDurationGives) {
  TimerService timers;
  EXPECT_EQ(TicksUntilFired(timers, 3000), 16);
  EXPECT_EQ(TicksUntilFired(timers, 199), 1);
  EXPECT_EQ(TicksUntilFired(timers, 200), 2);
  EXPECT_EQ(fired[0].second, 7u);
  EXPECT_EQ(timers.live(), 0u);
}

TEST(TimerService, IdsStartAndStop) {
  TimerService timers;
  uint16_t id = 0, first = 0;
  EXPECT_EQ(timers.Start(nullptr, 100, Record, 0), kMibNotRunning);
  EXPECT_EQ(timers.Start(&id, 0, Record, 0), kMibNotRunning);
  EXPECT_EQ(timers.Start(&id, 100, nullptr, 0), kMibNotRunning);
  EXPECT_EQ(timers.Stop(0), kMibNotRunning);
  // Id 1 stays taken by this 5000 ms timer for the rest of the test.
  ASSERT_EQ(timers.Start(&first, 5000, Record, 0), kMibOk);  // stays live: id 1 is taken
  // After 0xFFFF ids wrap to 1, skipping the one still running.
  for (uint32_t i = 0; i < 0xFFFE; ++i) {
    ASSERT_EQ(timers.Start(&id, 100, Record, 0), kMibOk);
    ASSERT_EQ(timers.Stop(id), kMibOk);
  }
  EXPECT_EQ(id, 0xFFFF);
  ASSERT_EQ(timers.Start(&id, 100, Record, 0), kMibOk);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(timers.Stop(id), kMibOk);
  EXPECT_EQ(timers.Stop(id), kMibNotRunning);
  // Every slot taken: the next start fails.
  for (size_t i = 1; i < kTimerSlots; ++i) ASSERT_EQ(timers.Start(&id, 100, Record, 0), kMibOk);
  EXPECT_EQ(timers.Start(&id, 100, Record, 0), kMibNotRunning);
}

TimerService* restarting = nullptr;
void Restart(uint16_t id, uintptr_t user) {
  fired.push_back({id, user});
  uint16_t again;
  if (user == 1) restarting->Start(&again, 199, Record, 2);
}

TEST(TimerService, TimerStartedByACallbackWaitsForTheNextTick) {
  TimerService timers;
  restarting = &timers;
  fired.clear();
  uint16_t id;
  // The 100 ms timer fires on tick 1; the 300 ms one needs 2 ticks.
  ASSERT_EQ(timers.Start(&id, 100, Restart, 1), kMibOk);
  ASSERT_EQ(timers.Start(&id, 300, Record, 3), kMibOk);
  timers.Tick();
  ASSERT_EQ(fired.size(), 1u);  // the new 199 ms timer took the freed first slot
  // On tick 2 slot 0 (the restarted timer, user 2) is walked before slot 1 (user 3), which fixes
  // the order checked below.
  timers.Tick();
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[1].second, 2u);
  EXPECT_EQ(fired[2].second, 3u);
}

}  // namespace
}  // namespace zp
