// WaitUntil: polls a condition until it holds, for tests of work that other threads or
// processes do. Every wait is bounded, and the bound only says that the wait hung: a test
// checks the state it waited for, never the time it took.
//
// The condition returns bool, or a ::testing::AssertionResult that says what it saw:
//
//     EXPECT_TRUE(WaitUntil([&] { return Seen(sent.size() == 2) << sent.size() << " sent"; }));
//
// The wait returns the condition's last answer: a wait that ran out reports the state it
// last saw, with how long it waited. Header only, without gtest: programs that do not link
// gtest (thread-sanitizer programs, fuzz targets, benchmarks) use it with bool conditions.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <type_traits>

namespace testing {
class AssertionResult;
}  // namespace testing

namespace zp::test {

// The bound of a wait for a state that must come, far past any slowness of a busy machine.
// A wait that includes a period the system keeps on purpose (a poll interval, a retry) adds
// that period.
inline constexpr uint32_t kHungMs = 60000;

// A check's answer that can say what it saw: Seen(count == 2) << "count " << count.
template <class Result = ::testing::AssertionResult>
Result Seen(bool holds) {
  return Result(holds);
}

// Calls condition() every poll_ms until it holds, or once more after timeout_ms; returns its
// last answer. An answer that can take a message and failed gets "(after N ms)".
template <class Condition>
std::decay_t<std::invoke_result_t<Condition&>> WaitUntil(Condition&& condition,
                                                         uint32_t timeout_ms = kHungMs,
                                                         uint32_t poll_ms = 20) {
  const auto start = std::chrono::steady_clock::now();
  const auto waited_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  for (;;) {
    const bool hung = waited_ms() > timeout_ms;
    auto answer = condition();
    if (answer) return answer;
    if (hung) {
      if constexpr (requires { answer << " (after 1 ms)"; })
        answer << " (after " << waited_ms() << " ms)";
      return answer;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
}

}  // namespace zp::test
