// ChildProcess (test_processes.h) with a child that leaves a grandchild holding its output
// pipe: Finish takes what the child wrote and returns while the grandchild still runs, its
// reader ended and the pipe closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/win32/test_processes.h"

namespace zp::test {
namespace {

// The grandchild lets the pipe go by itself after this long: a Finish that waited for the
// pipe to end has hung, and returns only once the grandchild has ended.
constexpr DWORD kGrandchildHoldsMs = kHungMs / 2;

TEST(ChildProcess, FinishDoesNotWaitForAGrandchildThatHoldsTheOutputPipe) {
  const std::string event_name = "zp_output_pipe_holder_" + std::to_string(GetCurrentProcessId());
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
  ASSERT_NE(release, nullptr);
  ChildProcess child;
  ASSERT_TRUE(StartProgram(&child, "output_pipe_holder.exe",
                           event_name + " " + std::to_string(kGrandchildHoldsMs)));
  // The grandchild says it runs: it holds the pipe from its start.
  DWORD grandchild_id = 0;
  std::string line;
  while (grandchild_id == 0 && child.ReadLine(&line, kHungMs))
    if (line.rfind("grandchild ", 0) == 0)
      grandchild_id = std::strtoul(line.c_str() + 11, nullptr, 10);
  ASSERT_NE(grandchild_id, 0u) << child.Output();
  HANDLE grandchild = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, grandchild_id);
  ASSERT_NE(grandchild, nullptr);

  EXPECT_EQ(child.Finish(), 0);
  const std::string finished = child.Output();
  EXPECT_NE(finished.find("the child's line\n"), std::string::npos) << finished;
  EXPECT_EQ(WaitForSingleObject(grandchild, 0), WAIT_TIMEOUT)
      << "Finish returned only once the grandchild had ended";

  // Released, the grandchild writes once more: the pipe's read end is closed (its write
  // fails) and nothing more reaches the output.
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(grandchild, kHungMs), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(grandchild, &code);
  EXPECT_EQ(code, 0u) << (code == 3 ? "the grandchild's write after Finish found the pipe open"
                                    : "the grandchild was not released");
  EXPECT_EQ(child.Output(), finished) << "the reader took output after Finish";
  CloseHandle(grandchild);
  CloseHandle(release);
}

}  // namespace
}  // namespace zp::test
