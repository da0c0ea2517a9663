/*
 * These tests check the polling interval chosen from the system information, and the timer's
 * action bits across the boundaries of each time rule.
 */
#include "zp2api/portable/monitor_timer_rules.h"

#include <gtest/gtest.h>

#include "zp2api/portable/polling_interval.h"

namespace zp {
namespace {

TEST(PollingInterval, FromSystemProcessorAndMemory) {
  struct Case {
    int system;
    uint32_t type, level;
    uint64_t mask, memory;
    uint32_t expected;
  };
  // Memory just below the threshold counts as small; the threshold itself counts as large.
  const uint64_t small = kSmallMemoryBytes - 1, large = kSmallMemoryBytes;
  // Each case is {system, processor type, level, processor mask, memory, expected ms}. On Windows
  // NT, the mask 0x5 has two bits set and gives 5000, while 0x4 has one bit set and falls through
  // to 10000 with small memory.
  const Case cases[] = {
      {kSystemWindows95, 486, 0, 1, small, 20000}, {kSystemWindows95, 386, 0, 1, large, 15000},
      {kSystemWindows95, 586, 6, 3, small, 10000},  // type decides, not level or processors
      {kSystemWindows95, 586, 4, 1, large, 7000},   {kSystemWindowsNT, 0, 4, 3, small, 20000},
      {kSystemWindowsNT, 0, 3, 1, large, 15000},    {kSystemWindowsNT, 0, 6, 0xff, small, 5000},
      {kSystemWindowsNT, 0, 6, 0x5, large, 5000},   {kSystemWindowsNT, 0, 6, 0x4, small, 10000},
      {kSystemOther, 486, 5, 1, large, 7000},
  };
  for (const Case& c : cases) {
    ComputerInfo computer{c.system, c.type, c.level, c.mask, c.memory};
    EXPECT_EQ(PollingIntervalMs(computer), c.expected)
        << c.system << " " << c.type << " " << c.level << " " << c.mask << " " << c.memory;
  }
}

TEST(MonitorTimerRules, LinkRulesWhileWindowsAreRegistered) {
  MonitorTimes times{1000, 1000, 1000, 1000, 1000};
  // The interval of 5000 ms is 5 s, so the spooler actions start at 1005 when they were last done
  // at 1000.
  MonitorTimerState state{true, true, false, 5000};
  struct Case {
    int64_t subscribed, notified, property_asked;
    bool pending;
    int64_t now;
    uint32_t expected;
  };
  // At 1120 the link has been silent for 120 s, so it is reset and reopened. At 1400 the
  // subscription is also 400 s old, yet only the reopen is set.
  const Case cases[] = {
      {1000, 1000, 0, false, 1004, 0},
      {1000, 1000, 0, false, 1005, kTimerReadSpoolerStatus | kTimerRefreshJobs},
      {1000, 1000, 0, false, 1119, kTimerReadSpoolerStatus | kTimerRefreshJobs},
      {1000, 1000, 0, false, 1120,
       kTimerResetAndReopen | kTimerReadSpoolerStatus | kTimerRefreshJobs},
      // notified recently, subscription 300 s old: renew only
      {1000, 1250, 0, false, 1300, kTimerResubscribe | kTimerReadSpoolerStatus | kTimerRefreshJobs},
      {1000, 1250, 0, false, 1299, kTimerReadSpoolerStatus | kTimerRefreshJobs},
      // silence and old subscription: the reopen subscribes anew, no separate renewal
      {1000, 1000, 0, false, 1400,
       kTimerResetAndReopen | kTimerReadSpoolerStatus | kTimerRefreshJobs},
      {1100, 1100, 1095, true, 1104, 0},
      {1100, 1100, 1095, true, 1105,
       kTimerRetryProperties | kTimerReadSpoolerStatus | kTimerRefreshJobs},
  };
  for (const Case& c : cases) {
    times.subscribed = c.subscribed;
    times.notified = c.notified;
    times.property_asked = c.property_asked;
    // The spooler stamps follow subscribed, so in the last two cases, stamped at 1100, the spooler
    // actions appear at 1105. At that tick the property read asked at 1095 reaches its 10 s retry
    // age.
    times.spooler_read = times.jobs_refreshed = c.subscribed;
    state.property_read_pending = c.pending;
    EXPECT_EQ(TimerActions(times, state, c.now), c.expected) << "now " << c.now;
  }
}

TEST(MonitorTimerRules, WithoutWindowsOnlyTheSpoolerAndWithoutRecordNothing) {
  MonitorTimes times{0, 0, 100, 0, 0};
  // With no window registered, the pending property read is ignored. With the 7 s interval, jobs
  // (stamped at 0) are due at 106, but the spooler status (read at 100) is not due until 107.
  MonitorTimerState state{true, false, true, 7000};
  EXPECT_EQ(TimerActions(times, state, 106), uint32_t{kTimerRefreshJobs});
  EXPECT_EQ(TimerActions(times, state, 107), uint32_t{kTimerReadSpoolerStatus | kTimerRefreshJobs});
  state.record_exists = false;
  EXPECT_EQ(TimerActions(times, state, 10000), 0u);
}

}  // namespace
}  // namespace zp
