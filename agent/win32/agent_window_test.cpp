// The agent window in the test's own process: its message table's guards and the "devices"
// change, seen through a client of the agent's end-point; clients of the same process that
// come and go beside it.
#include "agent/win32/agent_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/portable/qn_agent.h"
#include "agent/win32/agent_client.h"
#include "agent/win32/agent_window_thread.h"
#include "base/win32/registry_values.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

int Spooler(const std::string& arguments) {
  return test::RunProgram("spooler_tool.exe", arguments);
}

int32_t Connect(AgentClient& client, const char* printer) {
  uint8_t info[240];
  return client.ConnectPrinter(printer, 0, info).status;
}

// A spooler printer "Win One" on LPT1, and the agent window on a thread of this process;
// the window is closed at the end.
class AgentWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Spooler("reset"), 0);
    ASSERT_EQ(Spooler("add-port LPT1: \"Local Monitor\""), 0);
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE,
                                 "SOFTWARE\\Kelvo\\Zerapath\\Drivers\\Win Driver", "Model",
                                 REG_SZ, "T10", 4),
              ERROR_SUCCESS);
    ASSERT_EQ(Spooler("add-printer \"Win One\" \"Win Driver\" LPT1:"), 0);
    handle_ = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &thread_, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread_.ready, test::kHungMs), WAIT_OBJECT_0);
    ASSERT_NE(thread_.window, nullptr) << thread_.error;
  }
  void TearDown() override { CloseAndWait(); }
  void CloseAndWait() {
    if (!handle_) return;
    CloseAgentWindow();
    EXPECT_EQ(WaitForSingleObject(handle_, test::kHungMs), WAIT_OBJECT_0);
    CloseHandle(handle_);
    handle_ = nullptr;
  }
  HWND window() const { return thread_.window; }

 private:
  test::AgentWindowThread thread_;
  HANDLE handle_ = nullptr;
};

TEST_F(AgentWindowTest, TimerGuardAndDevicesChange) {
  ASSERT_EQ(Spooler("broadcasts off"), 0);
  AgentClient client(test::kHungMs);
  ASSERT_GT(client.Open(), 0);
  EXPECT_EQ(Connect(client, "Win One"), 0);
  EXPECT_EQ(SendMessageA(window(), WM_QUERYOPEN, 0, 0), 0);

  ASSERT_EQ(Spooler("add-printer \"Win Two\" \"Win Driver\" LPT1:"), 0);
  // Timer messages that are not the agent's own (another id, or a procedure in LPARAM)
  // do nothing; nor does a settings change of another section.
  for (int i = 0; i < 12; ++i) {
    SendMessageA(window(), WM_TIMER, 1, 1);
    SendMessageA(window(), WM_TIMER, 2, 0);
  }
  SendMessageA(window(), WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("windows"));
  SendMessageA(window(), WM_WININICHANGE, 0, 0);
  EXPECT_EQ(Connect(client, "Win Two"), -1801);
  // The "devices" change re-reads the printers at once.
  SendMessageA(window(), WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("Devices"));
  EXPECT_EQ(Connect(client, "Win Two"), 0);
  Spooler("broadcasts on");
}

// A client that goes away closes its own end-point only: the agent window's end-point and
// another client of the same process go on with the process's transport.
TEST_F(AgentWindowTest, ClientGoneLeavesTheProcessTransport) {
  AgentClient stays(test::kHungMs);
  ASSERT_GT(stays.Open(), 0);
  {
    AgentClient leaves(test::kHungMs);
    ASSERT_GT(leaves.Open(), 0);
    EXPECT_EQ(Connect(leaves, "Win One"), 0);
  }
  EXPECT_EQ(Connect(stays, "Win One"), 0);
  AgentClient later(test::kHungMs);
  ASSERT_GT(later.Open(), 0);
  EXPECT_EQ(Connect(later, "Win One"), 0);
}

// A program that runs the agent window in its own process reads the agent object on the
// window's thread, and only while the window runs.
TEST_F(AgentWindowTest, TheAgentObjectIsReadOnTheWindowsThread) {
  struct Seen {
    DWORD thread = 0;
    std::vector<std::string> printers;
  };
  auto seen = std::make_shared<Seen>();
  auto read = [seen](QNAgent& agent) {
    seen->thread = GetCurrentThreadId();
    for (const auto& queue : agent.Queues()) seen->printers.push_back(queue->Printer().name);
  };
  ASSERT_TRUE(ReadAgentObject(read, test::kHungMs));
  EXPECT_EQ(seen->thread, GetWindowThreadProcessId(window(), nullptr));
  EXPECT_EQ(seen->printers, std::vector<std::string>{"Win One"});
  CloseAndWait();
  *seen = Seen{};
  EXPECT_FALSE(ReadAgentObject(read, test::kHungMs));
  EXPECT_EQ(seen->thread, 0u);
}

// What the loop's thread does when it takes a message above the loop's range, which the
// loop takes away and does not dispatch (a hook on the thread's message retrieval runs it):
// both come while the loop looks at its messages, after it ran its task queue and before
// it waits. Either way the loop must end.
constexpr UINT kAboveTheLoopsRange = 0x700;
enum class WhenTaken {
  // A WM_CLOSE another thread sends arrives: the loop must see the WM_QUIT it posts.
  kWindowCloses,
  // The window's close is handed over as a window task, and the timer is stopped, so that
  // only the task's wake-up can end the wait: the loop must not wait past it.
  kCloseIsPostedAsATask,
};
WhenTaken g_when_taken = WhenTaken::kWindowCloses;

LRESULT CALLBACK ActWhenTheHighMessageIsTaken(int code, WPARAM removed, LPARAM message) {
  const auto* taken = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && taken->message == kAboveTheLoopsRange) {
    if (g_when_taken == WhenTaken::kWindowCloses) {
      SendMessageA(taken->hwnd, WM_CLOSE, 0, 0);
    } else {
      KillTimer(taken->hwnd, kAgentTimerId);
      CloseAgentWindow();
    }
  }
  return CallNextHookEx(nullptr, code, removed, message);
}

TEST(AgentWindowLoop, EndsWhenClosedWhileItLooksAtItsMessages) {
  struct Row {
    const char* what;
    WhenTaken when;
  } rows[] = {
      {"the window closes", WhenTaken::kWindowCloses},
      {"the close comes as a window task", WhenTaken::kCloseIsPostedAsATask},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_when_taken = row.when;
    test::AgentWindowThread thread;
    DWORD thread_id = 0;
    const HANDLE handle = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &thread, 0,
                                       &thread_id);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread.ready, test::kHungMs), WAIT_OBJECT_0);
    ASSERT_NE(thread.window, nullptr) << thread.error;
    const HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, &ActWhenTheHighMessageIsTaken, nullptr,
                                         thread_id);
    ASSERT_NE(hook, nullptr) << GetLastError();
    ASSERT_TRUE(PostMessageA(thread.window, kAboveTheLoopsRange, 0, 0));
    const DWORD ended = WaitForSingleObject(handle, test::kHungMs);
    EXPECT_EQ(ended, WAIT_OBJECT_0) << "the loop waited with its way out already given";
    UnhookWindowsHookEx(hook);
    if (ended != WAIT_OBJECT_0) {
      // Only a new WM_QUIT ends the loop now.
      PostThreadMessageA(thread_id, WM_QUIT, 0, 0);
      WaitForSingleObject(handle, test::kHungMs);
    }
    CloseHandle(handle);
  }
}

}  // namespace
}  // namespace zp
