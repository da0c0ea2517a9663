/*
 * Tests RunGuarded the way RPC clients use it: a body that returns, codes from RpcRaiseException,
 * RaiseException and a write through null, hundreds of catches in a row, nested guards, C++
 * exceptions that must pass through, and guards on several threads at once.
 */
#include <windows.h>
#include <rpc.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/rpc/exception_guard.h"

namespace {

using zp::RunGuarded;

TEST(ExceptionGuard, ReturnsTrueWhenTheBodyEnds) {
  int runs = 0;
  // 77 is a marker: a body that returns must leave *code as it was.
  uint32_t code = 77;
  EXPECT_TRUE(RunGuarded([&] { ++runs; }, &code));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(code, 77u);
}

TEST(ExceptionGuard, CatchesRaisedRpcAndFaultCodes) {
  struct Case {
    const char* what;
    void (*raise)();
    uint32_t code;
  } cases[] = {
      {"RpcRaiseException 1753", [] { RpcRaiseException(1753); }, 1753},
      {"RpcRaiseException 1722", [] { RpcRaiseException(1722); }, 1722},
      {"RaiseException", [] { RaiseException(0xE0001234u, 0, 0, nullptr); }, 0xE0001234u},
      {"write through null", [] { *static_cast<volatile int*>(nullptr) = 1; }, 0xC0000005u},
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    bool after = false;
    // after stays false only if the raise ended the body before its next statement ran.
    EXPECT_FALSE(RunGuarded([&] { c.raise(); after = true; }, &code)) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_FALSE(after) << c.what;
  }
}

TEST(ExceptionGuard, LeavesTheThreadUsableAfterManyCatches) {
  // A guard that left its record or stack behind would fail or crash within a few rounds.
  for (int i = 0; i < 500; ++i) {
    uint32_t code = 0;
    ASSERT_FALSE(RunGuarded([&] { RpcRaiseException(i + 1); }, &code));
    ASSERT_EQ(code, static_cast<uint32_t>(i + 1));
  }
  uint32_t code = 0;
  EXPECT_TRUE(RunGuarded([] {}, &code));
  // With no guard left around it, this exception reaches the test's own handler.
  EXPECT_THROW(throw std::runtime_error("after"), std::runtime_error);
}

TEST(ExceptionGuard, InnerGuardCatchesFirstAndOuterStillWorks) {
  uint32_t outer = 0;
  uint32_t inner = 0;
  bool inner_caught = false;
  EXPECT_FALSE(RunGuarded(
      [&] {
        // The inner guard must catch 5 and take only its own record off the chain, so that the
        // raise of 6 that follows still reaches the outer guard.
        inner_caught = !RunGuarded([] { RpcRaiseException(5); }, &inner);
        RpcRaiseException(6);
      },
      &outer));
  EXPECT_TRUE(inner_caught);
  EXPECT_EQ(inner, 5u);
  EXPECT_EQ(outer, 6u);
}

TEST(ExceptionGuard, LetsCxxExceptionsPass) {
  uint32_t code = 0;
  bool caught = false;
  try {
    RunGuarded([] { throw std::runtime_error("through"); }, &code);
  } catch (const std::runtime_error&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  // code stays 0 because the handler passes gcc's C++ exception codes on without storing them.
  EXPECT_EQ(code, 0u);
}

TEST(ExceptionGuard, WorksOnOtherThreads) {
  uint32_t codes[3] = {};
  std::thread threads[3];
  for (int t = 0; t < 3; ++t) {
    threads[t] = std::thread([&codes, t] {
      // Each thread runs its own guards, and the test expects every slot to hold only its own
      // thread's code, 100 + t.
      for (int i = 0; i < 50; ++i) RunGuarded([t] { RpcRaiseException(100 + t); }, &codes[t]);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 3; ++t) EXPECT_EQ(codes[t], 100u + t);
}

}  // namespace
