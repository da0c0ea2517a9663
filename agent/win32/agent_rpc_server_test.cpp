// The agent's RPC server under Wine's RPC run time, two real processes: the Windows 95
// agent program (the agent's own code in an ordinary program, run with Wine's Windows 95
// version setting) serves QNAgentInterface; this test calls it through the interface's
// client stubs, the print-monitor link library and a second waiting process. A spooler
// printer on LPT1 is watched through the simulated job-language printer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/win32/agent_client.h"
#include "agent_rpc.h"
#include "base/win32/registry_values.h"
#include "base/win32/winsock_startup.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/request_codes.h"
#include "contracts/rpc/agent_binding.h"
#include "platform/local_port/local_port_standin.h"
#include "qnlmc/win32/link_entry_points.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"

namespace zp {
namespace {

using test::ChildProcess;
using test::ProgramPath;
using test::WaitUntil;

constexpr char kPrinter[] = "Xkd Rpc";

bool MarkerExists() {
  HANDLE marker = OpenFileMappingA(FILE_MAP_READ, FALSE, "QN_AGENT_RPC_PROCESS");
  if (marker) CloseHandle(marker);
  return marker != nullptr;
}

void SetDword(const char* key, const char* name, DWORD value) {
  ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &value, 4), 0);
}
void SetText(HKEY root, const char* key, const char* name, const char* value) {
  ASSERT_EQ(WriteRegistryValue(root, key, name, REG_SZ, value, static_cast<DWORD>(strlen(value) + 1)),
            0);
}

// QNAgnt95.exe started as Windows 95 would run it, found by its window.
class Agent95 {
 public:
  ::testing::AssertionResult Start() {
    if (!child_.Start("\"" + ProgramPath("QNAgnt95.exe") + "\" QNAgnt95"))
      return ::testing::AssertionFailure() << "QNAgnt95.exe did not start: error " << GetLastError();
    window_ = test::WaitForWindow("QNAgnt95Class", "QNAgnt95", test::kHungMs);
    if (!window_) {
      const int exit_code = child_.Finish(0);
      return ::testing::AssertionFailure()
             << "no agent window (the agent's exit code " << exit_code << "): " << child_.Output();
    }
    if (!WaitUntil(MarkerExists))
      return ::testing::AssertionFailure() << "the agent's window came, its listener's marker not";
    return ::testing::AssertionSuccess();
  }

  // WM_CLOSE's answer; the process is then waited for.
  LRESULT Close(int* exit_code) {
    DWORD_PTR answer = 99;
    if (!SendMessageTimeoutA(window_, WM_CLOSE, 0, 0, SMTO_NORMAL, test::kHungMs, &answer))
      answer = 98;
    *exit_code = child_.Finish();
    return static_cast<LRESULT>(answer);
  }
  HWND Window() const { return window_; }

 private:
  ChildProcess child_;
  HWND window_ = nullptr;
};

// Sends an SNMP version 1 trap (an input's level of -2) to the agent's trap listener with
// net-snmp's snmptrap.
bool SendTrap(int specific) {
  using Spawn = LONG(CDECL*)(char* const argv[], int wait);
  auto spawn = reinterpret_cast<Spawn>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp"));
  if (!spawn) return false;
  std::string specific_text = std::to_string(specific);
  std::vector<std::string> words = {"snmptrap", "-v", "1", "-c", "public", "-M", "/dev/null",
                                    "-m", "", "127.0.0.1:162", ".1.3.6.1.4.1.32473",
                                    "127.0.0.1", "6", specific_text, "",
                                    ".1.3.6.1.2.1.43.8.2.1.10.1.2", "i", "-2"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return spawn(argv.data(), 1) == 0;
}

class AgentRpcServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(StartWinsockForProcess());
    // The program runs as on Windows 95.
    SetText(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\QNAgnt95.exe", "Version", "win95");
    SetText(HKEY_LOCAL_MACHINE, kStandInDeviceIdKey, "LPT1", "MFG:Kelvo;CMD:XKD,PJL;MDL:VLP-T80;");
    const char monitor[] = "SOFTWARE\\Kelvo\\Zerapath\\Monitors\\Local Monitor";
    SetDword(monitor, "Category", 1);
    SetDword(monitor, "Type", 0x9707);
    SetText(HKEY_LOCAL_MACHINE, monitor, "Format", "LPT%d:");
    test::SetDriverModel("ZP Xkd Driver", "VLP-T80");
    test::Spooler("reset");
    test::Spooler("add-port LPT1: \"Local Monitor\"");
    test::Spooler(std::string("add-printer \"") + kPrinter + "\" \"ZP Xkd Driver\" LPT1:");
    test::Spooler(std::string("set-printer \"") + kPrinter + "\" attributes 0x800");
    dll_ = LoadLibraryA(ProgramPath("QNLMC.dll").c_str());
    ASSERT_NE(dll_, nullptr);
    auto get = reinterpret_cast<QN_LMGetEntryPointsFn>(GetProcAddress(dll_, "QN_LMGetEntryPoints"));
    ASSERT_EQ(get(0x200, sizeof(link_), &link_), 0);
  }
  static void TearDownTestSuite() {
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kStandInDeviceIdKey, "LPT1");
  }
  static HMODULE dll_;
  static QNLMEntryPoints link_;
};
HMODULE AgentRpcServer::dll_;
QNLMEntryPoints AgentRpcServer::link_;

TEST_F(AgentRpcServer, ServesTheInterfaceWhileItsWindowLives) {
  ASSERT_FALSE(MarkerExists());
  Agent95 agent;
  ASSERT_TRUE(agent.Start());

  QNRpcBinding* binding = GetRpcBinding();
  EXPECT_EQ(binding->Call([] { return AgentGetState(); }), 0);
  LONG tick1 = 0, tick2 = 0;
  EXPECT_EQ(binding->Call([&] { return AgentGetStartTick(&tick1); }), 0);
  EXPECT_EQ(binding->Call([&] { return AgentGetStartTick(&tick2); }), 0);
  EXPECT_NE(tick1, 0);
  EXPECT_EQ(tick1, tick2);

  // Discovery: nothing without bit 0; with it, the job-language printer on LPT1.
  DiscoveredDevice devices[4] = {};
  short count = 4;
  EXPECT_EQ(binding->Call([&] { return AgentDiscoverDevices(0, 4, &count, devices); }), 0);
  EXPECT_EQ(count, 0);
  count = 4;
  EXPECT_EQ(binding->Call([&] { return AgentDiscoverDevices(1, 4, &count, devices); }), 0);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(devices[0].kind, "XKD");
  EXPECT_EQ(devices[0].address.first.data[0], 1);  // LPT1

  // The print monitor's procedures: names too long for their fields do nothing.
  const std::string long_name(210, 'p');
  EXPECT_EQ(binding->Call([&] { return AgentCheckPortModel(long_name.c_str(), "LPT1:", "M", 1); }), 0);
  EXPECT_EQ(binding->Call([&] { return AgentPortRequest(kPrinter, std::string(32, 'x').c_str(), 0); }), 0);

  // Status values travel as packed lists; arrays that do not hold what they claim are
  // refused.
  std::vector<uint8_t> good(24, 0);
  StoreLe32(&good[0], 0x10003), StoreLe32(&good[4], 24), StoreLe32(&good[8], 1),
      StoreLe32(&good[12], 16);
  StoreLe16(&good[16], 1), StoreLe16(&good[18], 4), StoreLe32(&good[20], 10001);
  auto set = [&](long count, const std::vector<uint8_t>& block, long size) {
    return binding->Call([&] {
      return AgentPortSetProperties(kPrinter, "LPT1:", 0, count, size, block.data());
    });
  };
  EXPECT_EQ(set(1, good, 24), 0);
  EXPECT_EQ(set(0, good, 0), 0);  // no lists: still reaches the agent
  std::vector<uint8_t> beyond = good;
  StoreLe32(&beyond[12], 0x7FFFFFF0);  // values beyond the array
  std::vector<uint8_t> text = good;
  StoreLe16(&text[16], 3), StoreLe16(&text[18], 4), StoreLe32(&text[20], 20);  // text over itself
  struct Bad {
    long count;
    const std::vector<uint8_t>* block;
    long size;
  } bad[] = {{2, &good, 24}, {1, &good, 20}, {1, &beyond, 24}, {1, &text, 24}, {-1, &good, 24},
             {1, &good, 0}};
  for (const Bad& b : bad)
    EXPECT_EQ(set(b.count, *b.block, b.size), -13) << b.count << " " << b.size;

  // A job start and end from the print monitor reach a transport subscriber of the printer
  // as job events.
  AgentClient client(test::kHungMs);
  ASSERT_GT(client.Open(), 0);
  uint8_t info[240] = {};
  AgentReply reply;
  WaitUntil(
      [&] {
        reply = client.ConnectPrinter(kPrinter, 0, info);
        return reply.status != kAgentNoReply && reply.status != -1062;
      },
      test::kHungMs, 200);
  ASSERT_EQ(reply.status, 0);
  const uint32_t handle = LoadLe32(info);
  PropertyValue values[2] = {{1, 4, 3}, {1, 4, 600000}};  // job and status events
  PropertyList subscription{0, 0, 2, values};
  ASSERT_EQ(client.Request(QNRQ_NOTIFY_ON, reply.header.id1, handle, nullptr, 0, 1, &subscription)
                .status,
            0);
  EXPECT_EQ(link_.LinkIsAgentRunning(), 0);
  EXPECT_EQ(link_.LinkPortJobEvent(kPrinter, "LPT1:", 77, 0x00200000, 0, 0), 0);
  EXPECT_EQ(link_.LinkPortJobEvent(kPrinter, "LPT1:", 77, 0x01000000, 0, 0), 0);
  // The printer's status (from the simulated printer) reaches the subscriber as well.
  int job_events = 0, status_events = 0;
  AgentNotification note;
  for (DWORD start = GetTickCount();
       (job_events < 2 || status_events == 0) && GetTickCount() - start < test::kHungMs;) {
    if (!client.WaitNotification(&note, 1000) || note.header.id2 != handle) continue;
    if (note.header.code == QNNT_JOBS) ++job_events;
    if (note.header.code == QNNT_STATUS) ++status_events;
  }
  EXPECT_EQ(job_events, 2);
  EXPECT_GT(status_events, 0);

  // WM_CLOSE is answered 0; the program ends and the marker goes with its listener.
  int exit_code = -1;
  EXPECT_EQ(agent.Close(&exit_code), 0);
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(MarkerExists());
  EXPECT_FALSE(IsWindow(agent.Window()));
  EXPECT_EQ(link_.LinkPortRequest(kPrinter, "LPT1:", 0), -1722);

  // Started again: the link library's first call reaches it on a fresh binding, and the
  // alert tick is the new run's.
  Agent95 again;
  ASSERT_TRUE(again.Start());
  EXPECT_EQ(binding->Call([] { return AgentGetState(); }), -1722);  // stale, freed
  EXPECT_EQ(link_.LinkPortRequest(kPrinter, "LPT1:", 0), 0);
  LONG tick3 = 0;
  EXPECT_EQ(binding->Call([&] { return AgentGetStartTick(&tick3); }), 0);
  EXPECT_NE(tick3, tick1);
  EXPECT_EQ(again.Close(&exit_code), 0);
}

// Reads the helper's lines until one starts with `prefix`; the line, or "" on time-out.
std::string LineStarting(ChildProcess& helper, const std::string& prefix, DWORD timeout_ms) {
  std::string line;
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeout_ms;)
    if (helper.ReadLine(&line, 500) && line.rfind(prefix, 0) == 0) return line;
  return "";
}

TEST_F(AgentRpcServer, AlertsReachEveryWaiterOnceWithItsOwnContext) {
  Agent95 agent;
  ASSERT_TRUE(agent.Start());
  QNRpcBinding* binding = GetRpcBinding();
  binding->Call([] { return AgentGetState(); });  // settles a binding of an earlier agent

  ChildProcess other;
  ASSERT_TRUE(other.Start("\"" + ProgramPath("alert_waiter_helper.exe") + "\" 222 300"));
  ASSERT_EQ(LineStarting(other, "open", test::kHungMs), "open");
  const LONG me = static_cast<LONG>(GetCurrentProcessId());
  MibAlert alert = {};
  ASSERT_EQ(binding->Call([&] { return AgentWaitAlerts(me, 111, 0, &alert); }), AGENT_ALERT_NONE);
  // Another process that knows our waiter id but not our stream's context cannot end the
  // stream: it is refused, and the stream goes on (the traps below reach it).
  ChildProcess intruder;
  ASSERT_TRUE(intruder.Start("\"" + ProgramPath("alert_waiter_helper.exe") + "\" end " +
                             std::to_string(me) + " 222"));
  EXPECT_EQ(LineStarting(intruder, "end", test::kHungMs), "end -5");
  intruder.Finish();

  // The library's trap listener starts on its own thread once the first waiter registers:
  // traps are sent until one arrives.
  LONG result = AGENT_ALERT_NONE;
  int trap = 20;
  for (const DWORD start = GetTickCount();
       result == AGENT_ALERT_NONE && GetTickCount() - start < test::kHungMs; ++trap) {
    ASSERT_TRUE(SendTrap(trap));
    result = binding->Call([&] { return AgentWaitAlerts(me, 111, 1000, &alert); });
  }
  ASSERT_EQ(result, AGENT_ALERT_DELIVERED);
  EXPECT_EQ(alert.generic_trap, 6);
  EXPECT_GE(alert.specific_trap, 20);
  EXPECT_EQ(alert.context, 111);
  ASSERT_NE(alert.sender, nullptr);
  ASSERT_EQ(alert.variable_count, 1);
  ASSERT_NE(alert.variables[0].value, nullptr);
  ASSERT_EQ(alert.variables[0].value->length, 4);
  EXPECT_EQ(static_cast<int32_t>(LoadLe32(alert.variables[0].value->data)), -2);
  EXPECT_EQ(alert.variables[0].index_count, 2);  // the input level's two indexes
  // The other waiter got the same trap with its own context.
  const std::string expected = "alert " + std::to_string(alert.specific_trap) + " 222";
  std::string line;
  for (DWORD start = GetTickCount(); line != expected && GetTickCount() - start < test::kHungMs;)
    line = LineStarting(other, "alert", 1000);
  EXPECT_EQ(line, expected);

  // The agent stops while the other waiter waits: its wait ends cleanly.
  int exit_code = -1;
  EXPECT_EQ(agent.Close(&exit_code), 0);
  const std::string end = LineStarting(other, "e", test::kHungMs);
  EXPECT_TRUE(end == "ended" || end == "error -1722") << end;
  other.Finish();

  // The next wait on a new agent works.
  Agent95 again;
  ASSERT_TRUE(again.Start());
  result = binding->Call([&] { return AgentWaitAlerts(me, 111, 200, &alert); });
  if (result == -1722) result = binding->Call([&] { return AgentWaitAlerts(me, 111, 200, &alert); });
  EXPECT_EQ(result, AGENT_ALERT_NONE);
  EXPECT_EQ(binding->Call([&] { return AgentEndAlerts(me, 111); }), 0);
  EXPECT_EQ(again.Close(&exit_code), 0);
}

}  // namespace
}  // namespace zp
