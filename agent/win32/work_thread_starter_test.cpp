// The threads of the agent's device work pools: each has given back its unused stack when
// its work begins, and the starts are counted per thread that made them.
#include "agent/win32/work_thread_starter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "tests/support/win32/working_set.h"

namespace zp {
namespace {

TEST(WorkThreadStarter, APoolWorkerBeginsItsWorkWithItsUnusedStackGivenBack) {
  const DWORD here = GetCurrentThreadId();
  const WorkThreadStarts before = CountWorkThreadStarts(here);
  std::atomic<int> out{-1};
  StartAgentWorkThread([&] {
    char frame = 0;
    const uintptr_t far_below = reinterpret_cast<uintptr_t>(&frame) - 512 * 1024;
    out = !test::InWorkingSet(reinterpret_cast<const void*>(far_below));
  }).join();
  EXPECT_EQ(out.load(), 1) << "the worker's stack far below its frame is in the working set";

  DWORD other = 0;
  StartAgentWorkThread([&] {
    other = GetCurrentThreadId();
    StartAgentWorkThread([] {}).join();
  }).join();
  const WorkThreadStarts after = CountWorkThreadStarts(here);
  EXPECT_EQ(after.all - before.all, 3u);
  EXPECT_EQ(after.on_thread - before.on_thread, 2u);
  EXPECT_EQ(CountWorkThreadStarts(other).on_thread, 1u);
}

}  // namespace
}  // namespace zp
