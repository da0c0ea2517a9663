// What the ThreadSanitizer programs of the agent share: a failure count with its check,
// and the watchdog that ends a run which stops making progress (a deadlock).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace zp::testing {

inline int& ThreadCheckFailures() {
  static int failures = 0;
  return failures;
}

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++ThreadCheckFailures();
  }
}

// Runs the checks under a watchdog (the program ends with 2 after 120 s without finishing a
// round) and returns the program's exit code: 0 and the passed text printed, else 1. The
// checks run as many rounds as GTEST_REPEAT asks, as a test framework's programs do (a
// negative count: until a round fails), each after the framework's line "Repeating all
// tests (iteration N) . . ." when more than one runs, so that a run that repeats every test
// program counts these rounds too.
inline int RunThreadChecks(const std::function<void()>& checks, const char* passed) {
  const char* repeat_text = std::getenv("GTEST_REPEAT");
  const long repeat = repeat_text && *repeat_text ? std::strtol(repeat_text, nullptr, 10) : 1;
  for (long round = 1; repeat < 0 || round <= repeat; ++round) {
    if (repeat != 1) std::printf("\nRepeating all tests (iteration %ld) . . .\n\n", round);
    std::fflush(stdout);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 1200 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done) {
        std::fprintf(stderr, "FAILED: deadlock (no progress in 120 s)\n");
        std::_Exit(2);
      }
    });
    checks();
    done = true;
    watchdog.join();
    if (ThreadCheckFailures()) return 1;
  }
  std::puts(passed);
  return 0;
}

}  // namespace zp::testing
