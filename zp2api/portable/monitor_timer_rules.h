// What a printer monitor does at a tick of the manager engine's 3000 ms timer, decided
// from its time stamps on the engine's clock (whole seconds).
#pragma once

#include <cstdint>

namespace zp {

inline constexpr int64_t kReopenAfterSilenceSeconds = 120;  // no notification for this long
inline constexpr int64_t kRenewSubscriptionSeconds = 300;   // the subscription's age
inline constexpr int64_t kPropertyRetrySeconds = 10;        // a timed-out property read
inline constexpr uint32_t kSubscriptionEvents = 11;          // jobs, status, agent events
inline constexpr uint32_t kSubscriptionMs = 600000;

struct MonitorTimes {
  int64_t subscribed = 0;      // last subscription
  int64_t notified = 0;        // last notification, or (re)open of the link
  int64_t spooler_read = 0;    // last spooler status read
  int64_t jobs_refreshed = 0;  // last spooler job refresh
  int64_t property_asked = 0;  // last device property request
};

enum TimerAction : uint32_t {
  kTimerResetAndReopen = 0x1,    // reset (notice forced; device, port, status) and reopen
  kTimerResubscribe = 0x2,
  kTimerRetryProperties = 0x4,   // ask the device properties again, count kept
  kTimerReadSpoolerStatus = 0x8,
  kTimerRefreshJobs = 0x10,
};

struct MonitorTimerState {
  bool record_exists = false;
  bool windows_registered = false;
  bool property_read_pending = false;
  uint32_t polling_interval_ms = 0;
  bool property_answer_lost = false;  // an answer met a locked record: asked again at once
};

// The actions of one tick at now: nothing without a record; the link rules only while
// windows are registered; the spooler reads every polling interval (whole seconds).
uint32_t TimerActions(const MonitorTimes& times, const MonitorTimerState& state, int64_t now);

}  // namespace zp
