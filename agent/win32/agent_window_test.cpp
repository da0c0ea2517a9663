// The agent window in the test's own process: its message table's guards and the "devices"
// change, seen through a client of the agent's end-point; clients of the same process that
// come and go beside it.
#include "agent/win32/agent_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/win32/agent_client.h"
#include "agent/win32/agent_window_thread.h"
#include "base/win32/registry_values.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

int Spooler(const std::string& arguments) {
  return test::RunProgram("spooler_tool.exe", arguments, nullptr, 30000);
}

int32_t Connect(AgentClient& client, const char* printer) {
  uint8_t info[240];
  return client.ConnectPrinter(printer, 0, info).status;
}

bool SetWinDriverModel() {
  return WriteRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Drivers\\Win Driver",
                            "Model", REG_SZ, "T10", 4) == ERROR_SUCCESS;
}

TEST(AgentWindow, TimerGuardAndDevicesChange) {
  ASSERT_EQ(Spooler("reset"), 0);
  ASSERT_EQ(Spooler("broadcasts off"), 0);
  ASSERT_EQ(Spooler("add-port LPT1: \"Local Monitor\""), 0);
  ASSERT_TRUE(SetWinDriverModel());
  ASSERT_EQ(Spooler("add-printer \"Win One\" \"Win Driver\" LPT1:"), 0);

  test::AgentWindowThread thread;
  HANDLE handle = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &thread, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread.ready, 20000), WAIT_OBJECT_0);
  ASSERT_NE(thread.window, nullptr) << thread.error;

  AgentClient client;
  ASSERT_GT(client.Open(), 0);
  EXPECT_EQ(Connect(client, "Win One"), 0);
  EXPECT_EQ(SendMessageA(thread.window, WM_QUERYOPEN, 0, 0), 0);

  ASSERT_EQ(Spooler("add-printer \"Win Two\" \"Win Driver\" LPT1:"), 0);
  // Timer messages that are not the agent's own (another id, or a procedure in LPARAM)
  // do nothing; nor does a settings change of another section.
  for (int i = 0; i < 12; ++i) {
    SendMessageA(thread.window, WM_TIMER, 1, 1);
    SendMessageA(thread.window, WM_TIMER, 2, 0);
  }
  SendMessageA(thread.window, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("windows"));
  SendMessageA(thread.window, WM_WININICHANGE, 0, 0);
  EXPECT_EQ(Connect(client, "Win Two"), -1801);
  // The "devices" change re-reads the printers at once.
  SendMessageA(thread.window, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("Devices"));
  EXPECT_EQ(Connect(client, "Win Two"), 0);

  CloseAgentWindow();
  EXPECT_EQ(WaitForSingleObject(handle, 20000), WAIT_OBJECT_0);
  CloseHandle(handle);
  Spooler("broadcasts on");
}

// A client that goes away closes its own end-point only: the agent window's end-point and
// another client of the same process go on with the process's transport.
TEST(AgentWindow, ClientGoneLeavesTheProcessTransport) {
  ASSERT_EQ(Spooler("reset"), 0);
  ASSERT_TRUE(SetWinDriverModel());
  ASSERT_EQ(Spooler("add-port LPT1: \"Local Monitor\""), 0);
  ASSERT_EQ(Spooler("add-printer \"Win One\" \"Win Driver\" LPT1:"), 0);
  test::AgentWindowThread thread;
  HANDLE handle = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &thread, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread.ready, 20000), WAIT_OBJECT_0);
  ASSERT_NE(thread.window, nullptr) << thread.error;

  AgentClient stays;
  ASSERT_GT(stays.Open(), 0);
  {
    AgentClient leaves;
    ASSERT_GT(leaves.Open(), 0);
    EXPECT_EQ(Connect(leaves, "Win One"), 0);
  }
  EXPECT_EQ(Connect(stays, "Win One"), 0);
  AgentClient later;
  ASSERT_GT(later.Open(), 0);
  EXPECT_EQ(Connect(later, "Win One"), 0);

  CloseAgentWindow();
  EXPECT_EQ(WaitForSingleObject(handle, 20000), WAIT_OBJECT_0);
  CloseHandle(handle);
}

}  // namespace
}  // namespace zp
