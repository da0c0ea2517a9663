// WaitUntil: polls a condition until it holds, for tests of work that other threads or
// processes do. Every wait is bounded, and the bound only says that the wait hung: a test
// checks the state it waited for, never the time it took.
//
// The condition returns bool, or a ::testing::AssertionResult that says what it saw
// (Seen, tests/support/portable/seen.h):
//
//     EXPECT_TRUE(WaitUntil([&] { return Seen(sent.size() == 2) << sent.size() << " sent"; }));
//
// The wait returns the condition's last answer: a wait that ran out reports the state it
// last saw, with how long it waited. Header only, without gtest: programs that do not link
// gtest (thread-sanitizer programs, fuzz targets, benchmarks) use it with bool conditions.
#pragma once

#include <cstdint>
#include <type_traits>

// Win32 programs keep to the system's clock and sleep: <chrono> does not build under a
// narrow execution character set other than UTF-8, which some of them are compiled with.
#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace zp::test {

namespace wait_detail {
// Milliseconds on a clock that wraps (differences are taken modulo 2^32).
inline uint32_t NowMs() {
#ifdef _WIN32
  return GetTickCount();
#else
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
#endif
}
inline void SleepMs(uint32_t ms) {
#ifdef _WIN32
  Sleep(ms);
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}
}  // namespace wait_detail

// The bound of a wait for a state that must come, far past any slowness of a busy machine.
// A wait that includes a period the system keeps on purpose (a poll interval, a retry) adds
// that period.
inline constexpr uint32_t kHungMs = 60000;

// Calls condition() every poll_ms until it holds, or once more after timeout_ms; returns its
// last answer. An answer that can take a message and failed gets "(after N ms)".
template <class Condition>
std::decay_t<std::invoke_result_t<Condition&>> WaitUntil(Condition&& condition,
                                                         uint32_t timeout_ms = kHungMs,
                                                         uint32_t poll_ms = 20) {
  const uint32_t start = wait_detail::NowMs();
  const auto waited_ms = [&] { return static_cast<uint32_t>(wait_detail::NowMs() - start); };
  for (;;) {
    const bool hung = waited_ms() > timeout_ms;
    auto answer = condition();
    if (answer) return answer;
    if (hung) {
      if constexpr (requires { answer << " (after 1 ms)"; })
        answer << " (after " << waited_ms() << " ms)";
      return answer;
    }
    wait_detail::SleepMs(poll_ms);
  }
}

}  // namespace zp::test
