/*
 * Computes the bitmask of actions for one timer tick from a monitor's time stamps, all in whole
 * seconds.
 */
#include "zp2api/portable/monitor_timer_rules.h"

namespace zp {

uint32_t TimerActions(const MonitorTimes& times, const MonitorTimerState& state, int64_t now) {
  if (!state.record_exists) return 0;
  // The interval is truncated to whole seconds, so 7000 ms becomes 7 s and 7500 ms would also be 7
  // s.
  int64_t interval = state.polling_interval_ms / 1000;
  uint32_t actions = 0;
  if (state.windows_registered) {
    // A reopen subscribes anew, which renews the subscription as well.
    if (now - times.notified >= kReopenAfterSilenceSeconds)
      actions |= kTimerResetAndReopen;
    else if (now - times.subscribed >= kRenewSubscriptionSeconds)
      actions |= kTimerResubscribe;
    // A lost answer is retried at the next tick, whatever its age.
    if (state.property_answer_lost ||
        (state.property_read_pending && now - times.property_asked >= kPropertyRetrySeconds))
      actions |= kTimerRetryProperties;
  }
  if (now - times.spooler_read >= interval) actions |= kTimerReadSpoolerStatus;
  if (now - times.jobs_refreshed >= interval) actions |= kTimerRefreshJobs;
  return actions;
}

}  // namespace zp
