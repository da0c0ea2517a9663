// The agent as a real service under the service control manager: installed with
// "-install", started, answering a second process over the transport, following the
// stand-in spooler's printers on its periodic re-read, stopped and removed with "-remove".
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "agent/portable/agent_host.h"
#include "agent/portable/event_sink.h"
#include "contracts/portable/request_codes.h"
#include "agent/win32/agent_client.h"
#include "contracts/portable/property_codec.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::RunProgram;

using test::SetDriverModel;
using test::Spooler;

DWORD ServiceState(SC_HANDLE service) {
  SERVICE_STATUS status = {};
  return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

::testing::AssertionResult WaitState(SC_HANDLE service, DWORD state,
                                     DWORD timeout_ms = test::kHungMs) {
  return test::WaitUntil(
      [&] {
        const DWORD now = ServiceState(service);
        return test::Seen(now == state) << "service state " << now << ", not " << state;
      },
      timeout_ms, 100);
}

uint32_t Handle(const uint8_t* info) { return LoadLe32(info); }

TEST(AgentService, InstallStartAnswerFollowTheSpoolerAndRemove) {
  Spooler("reset");
  Spooler("add-port LPT1: \"Local Monitor\"");
  Spooler("add-port LPT2: \"Local Monitor\"");
  SetDriverModel("ZP Driver", "T10");
  Spooler("add-printer \"Svc One\" \"ZP Driver\" LPT1:");
  Spooler("add-printer \"Svc Two\" \"ZP Driver\" LPT1:");
  Spooler("add-printer \"Unwatched\" \"Other Driver\" LPT1:");
  // Printers the agent does not monitor for the length of a name, with the driver's key.
  const std::string wide_driver(32, 'W');
  const std::string long_name(210, 'L');
  SetDriverModel(wide_driver.c_str(), "T10");
  Spooler("add-printer \"Wide\" \"" + wide_driver + "\" LPT1:");
  Spooler("add-printer \"" + long_name + "\" \"ZP Driver\" LPT1:");

  // Install: the console text and the service entry.
  std::string out;
  ASSERT_EQ(RunProgram("QNAgntNT.exe", "/INSTALL", &out), 0);
  EXPECT_EQ(out, "Zerapath installed.\n");
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceA(manager, "QNAgntNT", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  {
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigA(service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data()),
                                    static_cast<DWORD>(buffer.size()), &needed));
    const auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    EXPECT_EQ(config->dwServiceType, 0x110u);
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(std::string(config->lpBinaryPathName), "\"" + test::ProgramPath("QNAgntNT.exe") + "\"");
    EXPECT_STREQ(config->lpDisplayName, "Zerapath");
    // Wine's QueryServiceConfigA drops the dependencies; the entry itself holds them.
    char depends[64] = {};
    DWORD size = sizeof(depends) - 2;
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QNAgntNT",
                            0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "DependOnService", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(depends), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STREQ(depends, "Spooler");
  }
  EXPECT_EQ(RunProgram("QNAgntNT.exe", "-other", &out), 0);
  EXPECT_EQ(out,
            "QNAgntNT -install          to install the service\n"
            "QNAgntNT -remove           to remove the service\n"
            "\nStartServiceCtrlDispatcher being called.\n"
            "This may take several seconds.  Please wait.\n");

  // Start: the service runs and its end-point answers another process.
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_TRUE(WaitState(service, SERVICE_RUNNING));
  AgentClient client(test::kHungMs);
  ASSERT_GT(client.Open(), 0);
  uint8_t info[240] = {};
  AgentReply reply;
  test::WaitUntil(  // the end-point opens just after the service reports running
      [&] {
        reply = client.ConnectPrinter("Svc One", 0, info);
        return reply.status != kAgentNoReply && reply.status != -kErrorDestinationUnavailable;
      },
      test::kHungMs, 200);
  ASSERT_EQ(reply.status, 0);
  EXPECT_EQ(reply.header.code, QNRQ_CONNECT_PRINTER | 0x20000000u);
  const uint32_t tick = reply.header.id1;
  ASSERT_NE(tick, 0u);
  const uint32_t one = Handle(info);
  EXPECT_EQ(one >> 16, 0x1000u);
  EXPECT_EQ(reply.header.id2, one);
  EXPECT_NE(LoadLe32(info + 4) & kMonitoredMark, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(info + 208), "ZP Driver");

  // The start-tick rules and the printers that are not served.
  EXPECT_EQ(client.ConnectPrinter("Svc One", tick, info).status, 0);
  EXPECT_EQ(client.ConnectPrinter("Svc One", tick + 1, info).status, -1702);
  EXPECT_EQ(client.ConnectPrinter("Unwatched", tick, info).status, -1801);
  EXPECT_EQ(client.ConnectPrinter("Nobody", tick, info).status, -1801);
  // The tool that prints the agent's answers says in words what keeps the agent from
  // monitoring each of them.
  EXPECT_EQ(RunProgram("agent_printers.exe", "Unwatched Nobody Wide " + long_name, &out), 0);
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  const std::string lead = ": agent error -1801 (the agent does not monitor a printer of this name: ";
  EXPECT_EQ(out,
            "Unwatched" + lead + "its driver \"Other Driver\" is none of the suite's, with no key "
            "of its name holding a Model value of at most 31 characters under "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvo\\Zerapath\\Drivers)\n"
            "Nobody" + lead + "the spooler has no printer of this name)\n"
            "Wide" + lead + "its driver's name \"" + wide_driver + "\" has 32 bytes, and the "
            "agent takes no driver whose name has 32 or more)\n" +
            long_name + lead + "the name has 210 bytes, and the agent monitors no printer "
            "whose name has more than 209)\n");
  ASSERT_EQ(client.ConnectPrinter("Svc Two", tick, info).status, 0);
  const uint32_t two = Handle(info);

  // Subscribe to "Svc One"'s agent events.
  PropertyValue values[2] = {{kAgentNumberType, 4, 8}, {kAgentNumberType, 4, 600000}};
  PropertyList list{0, 0, 2, values};
  ASSERT_EQ(client.Request(QNRQ_NOTIFY_ON, tick, one, nullptr, 0, 1, &list).status, 0);

  // Changes in the spooler reach the agent on its periodic re-read (every 30 s) also
  // when the spooler's "devices" broadcast does not reach the service.
  Spooler("broadcasts off");
  Spooler("set-printer \"Svc One\" ports LPT1:,LPT2:");
  Spooler("rename-printer \"Svc Two\" \"Svc Renamed\"");
  Spooler("add-printer \"Svc Three\" \"ZP Driver\" LPT2:");
  Spooler("remove-printer \"Unwatched\"");
  AgentNotification note;
  bool changed = false;
  while (client.WaitNotification(&note, 30000 + test::kHungMs)) {
    if (note.header.code == QNNT_AGENT_EVENT && note.header.id2 == one &&
        note.header.result == kQueueInfoChanged) {
      changed = true;
      break;
    }
  }
  Spooler("broadcasts on");
  ASSERT_TRUE(changed) << "no kind-4 event within the re-read interval";
  EXPECT_EQ(note.header.id1, tick);
  EXPECT_EQ(note.header.list_count, 1u);
  EXPECT_EQ(client.ConnectPrinter("Svc Three", tick, info).status, 0);
  ASSERT_EQ(client.ConnectPrinter("Svc Renamed", tick, info).status, 0);
  EXPECT_NE(Handle(info), two);
  EXPECT_EQ(client.ConnectPrinter("Svc Two", tick, info).status, -1801);
  EXPECT_EQ(client.ConnectPrinter("Svc One", tick, info).status, 0);
  EXPECT_EQ(Handle(info), one);

  // Remove: stops the running service, then deletes it, with the console texts.
  CloseServiceHandle(service);
  ASSERT_EQ(RunProgram("QNAgntNT.exe", "-Remove", &out), 0);
  EXPECT_TRUE(std::regex_match(out, std::regex("Stopping Zerapath\\.\\.*\n"
                                               "Zerapath stopped\\.\nZerapath removed\\.\n")))
      << out;
  EXPECT_EQ(OpenServiceA(manager, "QNAgntNT", SERVICE_QUERY_STATUS), nullptr);
  CloseServiceHandle(manager);
  // The agent is gone: its end-point no longer exists.
  const int32_t gone = client.ConnectPrinter("Svc One", 0, info).status;
  EXPECT_TRUE(gone == -1062 || gone == -1053) << gone;
}

// The service reports running, and so takes the stop control, before the agent has
// started and made its window. The test holds the stand-in spooler's lock, so the agent's
// start waits on it (well within the spooler's own time limit), sends the stop while it
// waits, then lets the start go on: the agent must still stop, in order.
TEST(AgentService, AStopThatComesWhileTheAgentStartsIsNotLost) {
  Spooler("reset");
  Spooler("add-port LPT1: \"Local Monitor\"");
  SetDriverModel("ZP Driver", "T10");
  Spooler("add-printer \"Svc One\" \"ZP Driver\" LPT1:");
  test::AgentService agent;
  HANDLE spooler_lock = CreateMutexA(nullptr, FALSE, "ZerapathStandInSpooler.mtx");
  ASSERT_NE(spooler_lock, nullptr);
  ASSERT_EQ(WaitForSingleObject(spooler_lock, test::kHungMs), static_cast<DWORD>(WAIT_OBJECT_0));
  const bool started = agent.Start();
  const bool stop_taken = started && agent.SendStop();
  ReleaseMutex(spooler_lock);
  CloseHandle(spooler_lock);
  ASSERT_TRUE(started) << "the service did not start while the spooler was held";
  ASSERT_TRUE(stop_taken) << GetLastError();

  EXPECT_TRUE(agent.WaitState(SERVICE_STOPPED)) << agent.Status().dwCurrentState;
  // Stopped in order, not failed for want of its spooler.
  EXPECT_EQ(agent.Status().dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
}

// The service's process id, as the service control manager has it (0 when not running).
DWORD ServiceProcessId() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceA(manager, "QNAgntNT", SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  const bool ok = service && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                                  reinterpret_cast<BYTE*>(&status),
                                                  sizeof status, &needed);
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return ok ? status.dwProcessId : 0;
}

// The titles of the top-level windows of process on this test's desktop.
std::vector<std::string> WindowsOfProcess(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<std::string> titles;
  } search{process, {}};
  EnumDesktopWindows(
      GetThreadDesktop(GetCurrentThreadId()),
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process) {
          char title[128] = "";
          GetWindowTextA(window, title, sizeof title);
          s->titles.push_back(title);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.titles;
}

// The agent answers a client once its end-point is open after a start.
int32_t FirstAnswer(AgentClient& client, const char* printer) {
  uint8_t info[240] = {};
  AgentReply reply;
  test::WaitUntil(
      [&] {
        reply = client.ConnectPrinter(printer, 0, info);
        return reply.status != kAgentNoReply && reply.status != -kErrorDestinationUnavailable;
      },
      test::kHungMs, 200);
  return reply.status;
}

// A service's windows belong on a desktop of the service's own, not on the desktop of the
// person at the machine: the agent's window "QNAgntNT" and the SNMP library's "QNMib" are
// neither found nor enumerated from this test's desktop, after the first start and after a
// stop and a start, while the agent answers its clients.
TEST(AgentService, ItsWindowsStayOffTheUsersDesktop) {
  Spooler("reset");
  Spooler("add-port LPT1: \"Local Monitor\"");
  SetDriverModel("ZP Driver", "T10");
  Spooler("add-printer \"Svc One\" \"ZP Driver\" LPT1:");
  test::AgentService agent;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start == 1 ? "first start" : "after a stop and a start");
    ASSERT_TRUE(agent.Start());
    AgentClient client(test::kHungMs);
    ASSERT_GT(client.Open(), 0);
    EXPECT_EQ(FirstAnswer(client, "Svc One"), 0);
    const DWORD process = ServiceProcessId();
    ASSERT_NE(process, 0u);
    EXPECT_EQ(FindWindowA("QNAgntNTClass", nullptr), nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "QNAgntNT"), nullptr);
    EXPECT_EQ(FindWindowA("QNMibClass", "QNMib"), nullptr);
    const std::vector<std::string> titles = WindowsOfProcess(process);
    std::string listed;
    for (const std::string& title : titles) listed += " \"" + title + "\"";
    EXPECT_TRUE(titles.empty()) << "windows of the service on this desktop:" << listed;
    ASSERT_TRUE(agent.Stop());
  }
}

}  // namespace
}  // namespace zp
