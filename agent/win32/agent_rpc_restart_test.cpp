// The agent's RPC listener is started again by the agent window's timer once it has ended,
// and not before: the agent window runs in this process, the listener is stopped from
// outside the agent, and the marker, the state and the print-monitor link library's calls
// follow (the link library has client stubs of its own, so it can call the agent in this
// process). A listener the agent stopped itself (its stop begins so) stays stopped.
//
// Each test runs in a child process of its own, one per run: Wine's RPC run time refuses the
// binds of a listener started a third time in one process, so a repeated run in the same
// process would fail for the run time and not for the agent.
#include <windows.h>
#include <rpc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/win32/agent_rpc_server.h"
#include "agent/win32/agent_window_thread.h"
#include "qnlmc/win32/link_entry_points.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

bool MarkerExists() {
  HANDLE marker = OpenFileMappingA(FILE_MAP_READ, FALSE, "QN_AGENT_RPC_PROCESS");
  if (marker) CloseHandle(marker);
  return marker != nullptr;
}

constexpr char kInItsOwnProcess[] = "--in-its-own-process";

bool InItsOwnProcess() { return std::strstr(GetCommandLineA(), kInItsOwnProcess) != nullptr; }

// In the test's own child process: true. Otherwise runs the test in one and checks how it
// went: false.
bool InTheTestsOwnProcess() {
  if (InItsOwnProcess()) return true;
  char self[MAX_PATH] = {};
  EXPECT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  const std::string file = std::strrchr(self, '\\') ? std::strrchr(self, '\\') + 1 : self;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string output;
  // One run in the child, whatever GTEST_REPEAT this process was given.
  const int code = test::RunProgram(
      file,
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name() +
          " --gtest_repeat=1 " + kInItsOwnProcess,
      &output, 120000);
  EXPECT_EQ(code, 0) << output;
  return false;
}

TEST(AgentRpcRestart, AnEndedListenerIsStartedAgainByTheTimer) {
  if (!InTheTestsOwnProcess()) return;
  HMODULE dll = LoadLibraryA(test::ProgramPath("QNLMC.dll").c_str());
  ASSERT_NE(dll, nullptr);
  auto get = reinterpret_cast<QN_LMGetEntryPointsFn>(GetProcAddress(dll, "QN_LMGetEntryPoints"));
  QNLMEntryPoints link = {};
  ASSERT_EQ(get(0x200, sizeof(link), &link), 0);

  test::AgentWindowThread host;
  HANDLE thread = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &host, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(host.ready, test::kHungMs), WAIT_OBJECT_0);
  ASSERT_NE(host.window, nullptr) << host.error;
  ASSERT_TRUE(test::WaitUntil(MarkerExists)) << "the listener's marker never appeared";
  EXPECT_EQ(GetRpcServerState(), 0);
  EXPECT_EQ(link.LinkPortRequest("no printer", "LPT1:", 0), 0);

  // The listener ends: the state says so at once and the marker goes with it.
  ASSERT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_OK);
  ASSERT_TRUE(test::WaitUntil([] { return GetRpcServerState() != 0; }))
      << "the server state still says listening";
  EXPECT_EQ(GetRpcServerState(), -1722);
  EXPECT_FALSE(MarkerExists());
  EXPECT_EQ(link.LinkPortRequest("no printer", "LPT1:", 0), -1722);

  // At the agent's next ticks (its timer's, every 3 s) it listens again.
  ASSERT_TRUE(test::WaitUntil(
      [] {
        return test::Seen(GetRpcServerState() == 0 && MarkerExists())
               << "server state " << GetRpcServerState() << ", marker: " << MarkerExists();
      },
      6000 + test::kHungMs))
      << "the listener did not come back";

  EXPECT_EQ(link.LinkPortRequest("no printer", "LPT1:", 0), 0);

  CloseAgentWindow();
  EXPECT_EQ(WaitForSingleObject(thread, test::kHungMs), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_FALSE(MarkerExists());
  FreeLibrary(dll);
}

// The agent's stop stops the listener first (WM_CLOSE), then stops the agent in steps among
// the window's other work; a WM_TIMER handled meanwhile (queued already, or posted by
// another thread) does not start the listener again.
TEST(AgentRpcRestart, AListenerTheAgentStoppedStaysStopped) {
  if (!InTheTestsOwnProcess()) return;
  test::AgentWindowThread host;
  HANDLE thread = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &host, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(host.ready, test::kHungMs), WAIT_OBJECT_0);
  ASSERT_NE(host.window, nullptr) << host.error;
  ASSERT_TRUE(test::WaitUntil(MarkerExists)) << "the listener's marker never appeared";

  // The stop's first step, on the window's thread.
  ASSERT_TRUE(ReadAgentObject([](QNAgent&) { StopRpcServer(); }, test::kHungMs));
  ASSERT_TRUE(test::WaitUntil([] {
    return test::Seen(GetRpcServerState() != 0 && !MarkerExists())
           << "server state " << GetRpcServerState() << ", marker: " << MarkerExists();
  })) << "the listener did not stop";
  // The agent's timer message, handled before SendMessage returns.
  SendMessageA(host.window, WM_TIMER, kAgentTimerId, 0);
  EXPECT_EQ(GetRpcServerState(), -1722) << "the timer started the listener the stop stopped";

  CloseAgentWindow();
  EXPECT_EQ(WaitForSingleObject(thread, test::kHungMs), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_FALSE(MarkerExists());
}

}  // namespace
}  // namespace zp
