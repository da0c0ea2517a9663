// The whole road of a printer's status under Wine: simulated printers of the three kinds
// (the job-language printer on LPT1, the control-protocol network printer, the SNMP network
// printer), the agent service watching their queues on the stand-in spooler, and manager_host.exe running the manager engine through
// ZX_RelayMessage with QNapi loaded by the engine's agent link. Client windows of this
// process register through the client API, as the status monitor does: they hear a
// simulator's status change and find it in the printer's record, see a printer added to
// the spooler without a broadcast, keep hearing after the agent restarts, and a client
// window that never takes its messages delays none of this.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/win32/registry_values.h"
#include "platform/local_port/local_port_standin.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/client_windows.h"
#include "tests/support/win32/simulated_snmp_printer.h"
#include "tests/support/win32/test_processes.h"
#include "contracts/win32/zp2api.h"

namespace zp {
namespace {

using test::AgentService;
using test::ChildProcess;
using test::ProgramPath;
using test::Spooler;

constexpr char kXkdPrinter[] = "Host Xkd";
constexpr char kNetPrinter[] = "Host Net";
constexpr char kSnmpPrinter[] = "Host Snmp";
constexpr char kAddedPrinter[] = "Host Added";
constexpr char kXkdDriver[] = "ZP Host Xkd Driver";
constexpr char kNetDriver[] = "ZP Host Net Driver";
constexpr char kSnmpDriver[] = "ZP Host Snmp Driver";
// The SNMP printer's online state and status code objects.
constexpr char kSnmpOnlineOid[] = ".1.3.6.1.4.1.32473.1.5.1.1.2.1.0";
constexpr char kSnmpStatusOid[] = ".1.3.6.1.4.1.32473.1.5.1.4.1.6.0";
// The longest polling interval of the engine (a slow computer), and its timer.
constexpr DWORD kLongestPollMs = 20000 + 3000;
// The agent reads the job-language port's status reports every 20 s (its default polling
// level); the engine passes a report on at once.
constexpr DWORD kXkdReportMs = 20000 + 10000;
// The agent polls an SNMP printer with a known status every 20 s (its default polling
// level); the engine passes the answer on at once.
constexpr DWORD kSnmpPollMs = 20000 + 10000;

std::string XkdControl(const std::string& json) {
  char address[32] = {};
  const DWORD n = GetEnvironmentVariableA("ZP_XKD_PRINTER", address, sizeof(address));
  if (n == 0 || n >= sizeof(address)) lstrcpyA(address, "127.0.1.46");
  return dqtp::SimControl(json, address);
}

void SetDword(const std::string& key, const char* name, DWORD value) {
  ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_DWORD, &value, 4), 0);
}

void SetText(const std::string& key, const char* name, const std::string& value) {
  ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                               static_cast<DWORD>(value.size() + 1)),
            0);
}

// A driver the agent watches (model, category) and the engine monitors ("Monitor").
void RegisterDriver(const char* driver, const char* model, DWORD category) {
  const std::string key = std::string("SOFTWARE\\Kelvo\\Zerapath\\Drivers\\") + driver;
  SetText(key, "Model", model);
  SetDword(key, "Category", category);
  SetText(key, "Monitor", "QNstmon.exe");
}

void RegisterPortMonitor(const char* monitor, DWORD category, DWORD type, const char* format) {
  const std::string key = std::string("SOFTWARE\\Kelvo\\Zerapath\\Monitors\\") + monitor;
  SetDword(key, "Category", category);
  SetDword(key, "Type", type);
  SetText(key, "Format", format);
}

class ManagerHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    library_ = LoadLibraryA(ProgramPath("ZP2api.dll").c_str());
    ASSERT_NE(library_, nullptr);
    auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, kGetMonitoringFunctionsExport)));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(&zx_), 0);
    client_ = test::MakeMessageWindow();
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    if (client_ != nullptr) DestroyWindow(client_);
    if (library_ != nullptr) FreeLibrary(library_);
  }

  struct Notice {
    UINT message;
    std::string printer;
    LPARAM lparam;
    DWORD at;
  };
  // Waits for a notice to the client window whose printer is printer and, when code is
  // given, whose LPARAM is code: one that came earlier counts as well (it is used up).
  bool WaitNotice(UINT message, const std::string& printer, DWORD timeout_ms,
                  const LPARAM* code = nullptr) {
    const DWORD start = GetTickCount();
    for (;;) {
      for (size_t i = 0; i < notices_.size(); ++i) {
        const Notice& n = notices_[i];
        if (n.message == message && n.printer == printer && (code == nullptr || n.lparam == *code)) {
          notices_.erase(notices_.begin() + static_cast<ptrdiff_t>(i));
          return true;
        }
      }
      if (GetTickCount() - start >= timeout_ms) return false;
      MSG m;
      if (!PeekMessageA(&m, client_, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        continue;
      }
      if (m.message < 0x1401 || m.message > 0x1416) {
        DispatchMessageA(&m);
        continue;
      }
      char name[210] = {};
      int size = sizeof name;
      WPARAM wparam = m.wParam;
      zx_.ZX_MakeStringFromWPARAM(&wparam, name, &size);
      notices_.push_back(Notice{m.message, name, m.lParam, GetTickCount()});
      all_.push_back(notices_.back());
    }
  }
  std::string Seen() const {
    std::string text;
    for (const Notice& n : all_)
      text += std::to_string(n.at) + " " + std::to_string(n.message) + " " + n.printer + " " +
              std::to_string(n.lparam) + "\n";
    return text;
  }
  // The status code the printer's record holds; -1 when it cannot be read.
  long RecordStatus(const char* printer, DWORD* flags = nullptr) {
    DWORD status_flags = 0, code = 0;
    if (zx_.ZX_GetStatus(printer, &status_flags, &code) != 0) return -1;
    if (flags != nullptr) *flags = status_flags;
    return static_cast<long>(code);
  }
  // The client hears the status code, and the record then holds it with the status flags
  // that the agent derives from the code and the printer's online state.
  bool StatusArrives(const char* printer, LPARAM code, DWORD flags, DWORD timeout_ms) {
    if (!WaitNotice(ZXN_STATUS_CHANGED, printer, timeout_ms, &code)) return false;
    DWORD held = 0;
    const long held_code = RecordStatus(printer, &held);
    EXPECT_EQ(held, flags) << printer << " status " << held_code;
    return held_code == code && held == flags;
  }

  HMODULE library_ = nullptr;
  ZX_MonitoringFunctions zx_{};
  HWND client_ = nullptr;
  std::vector<Notice> notices_;  // heard, not yet waited for
  std::vector<Notice> all_;
};

TEST_F(ManagerHostTest, StatusTravelsFromSimulatedPrintersToClientWindows) {
  ASSERT_NE(XkdControl(R"({"cmd":"silent","on":false})").find("\"ok\": true"), std::string::npos)
      << "no simulated job-language printer";
  // Each printer starts in a state whose status flags have bits: the job-language printer
  // ready but offline, the network printer ready and online.
  XkdControl(R"({"cmd":"status","code":10000,"online":false})");
  dqtp::SimControl(R"({"cmd": "switch", "silent": false})");
  dqtp::SimControl(R"({"cmd": "status", "code": 10000, "online": 1, "errors": []})");
  ASSERT_EQ(test::SnmpControl(std::string("set ") + kSnmpOnlineOid + " integer 3"), "ok")
      << "no simulated SNMP printer";
  ASSERT_EQ(test::SnmpControl(std::string("set ") + kSnmpStatusOid + " integer 10000"), "ok");

  SetText(kStandInDeviceIdKey, "LPT1", "MFG:Kelvo;CMD:XKD,PJL;MDL:VLP-T80;");
  RegisterPortMonitor("Local Monitor", 1, 0x9707, "LPT%d:");
  RegisterPortMonitor("ZP Host Network Monitor", 4, 1, ":");
  RegisterDriver(kXkdDriver, "VLP-T80", 1);
  RegisterDriver(kNetDriver, "Demo Network Model", 4);
  RegisterPortMonitor("ZP Host SNMP Monitor", 2, 1, ":");
  RegisterDriver(kSnmpDriver, "Demo SNMP Model", 2);
  const std::string net_port = std::string(dqtp::SimPrinterAddress()) + ":dqtp";
  const std::string snmp_port =
      std::string(inet_ntoa(test::SnmpEndpoint("ZP_SNMP_AGENT").sin_addr)) + ":snmp";
  Spooler("reset");
  Spooler("broadcasts off");
  Spooler("add-port LPT1: \"Local Monitor\"");
  Spooler("add-port " + net_port + " \"ZP Host Network Monitor\"");
  Spooler("add-port " + snmp_port + " \"ZP Host SNMP Monitor\"");
  Spooler(std::string("add-printer \"") + kXkdPrinter + "\" \"" + kXkdDriver + "\" LPT1:");
  Spooler(std::string("set-printer \"") + kXkdPrinter + "\" attributes 0x800");
  Spooler(std::string("add-printer \"") + kNetPrinter + "\" \"" + kNetDriver + "\" " + net_port);
  Spooler(std::string("add-printer \"") + kSnmpPrinter + "\" \"" + kSnmpDriver + "\" " + snmp_port);

  AgentService agent;
  ASSERT_TRUE(agent.Start());
  ChildProcess host;
  ASSERT_TRUE(host.Start("\"" + ProgramPath("manager_host.exe") + "\""));
  std::string line;
  ASSERT_TRUE(host.ReadLine(&line, 30000));
  ASSERT_EQ(line.rfind("manager window 0x", 0), 0u) << line << host.Output();
  const HWND manager =
      reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(line.substr(17), nullptr, 16)));

  // A window that never takes its notices registers first, for every printer.
  test::HungWindow hung;
  ASSERT_EQ(zx_.ZX_RequestNotify(nullptr, hung.window()), 0);
  ASSERT_EQ(zx_.ZX_RequestNotify(nullptr, client_), 0);

  // The agent reports each printer's status; the record holds it, with the flags of the
  // agent's first status, when the client hears.
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 10000, 0x2080, 60000));
  EXPECT_TRUE(StatusArrives(kNetPrinter, 10000, 0x2000, 60000));
  EXPECT_TRUE(StatusArrives(kSnmpPrinter, 10000, 0x2000, 60000));
  // A change at a simulator is heard within the polling interval of its device.
  XkdControl(R"({"cmd":"status","code":40021,"online":false})");
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 40021, 0x500082, kXkdReportMs));
  dqtp::SimControl(R"({"cmd": "status", "code": 40010, "online": 0, "errors": [40010]})");
  EXPECT_TRUE(StatusArrives(kNetPrinter, 40010, 0x100082, kLongestPollMs));
  ASSERT_EQ(test::SnmpControl(std::string("set ") + kSnmpStatusOid + " integer 15001"), "ok");
  EXPECT_TRUE(StatusArrives(kSnmpPrinter, 15001, 0x80020000, kSnmpPollMs));

  // A printer added to the spooler, without a broadcast, appears within a polling interval.
  Spooler(std::string("add-printer \"") + kAddedPrinter + "\" \"" + kXkdDriver + "\" LPT1:");
  EXPECT_TRUE(WaitNotice(ZXN_PRINTER_ADDED, kAddedPrinter, kLongestPollMs));
  EXPECT_GE(RecordStatus(kAddedPrinter), 0);

  // The agent restarts: the engine opens its printers again and hears the next change.
  notices_.clear();
  ASSERT_TRUE(agent.Stop());
  ASSERT_TRUE(agent.Start());
  XkdControl(R"({"cmd":"status","code":10023,"online":true})");
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 10023, 0x2000, 90000));
  dqtp::SimControl(R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})");
  EXPECT_TRUE(StatusArrives(kNetPrinter, 10001, 0x0, 30000));
  test::SnmpControl(std::string("set ") + kSnmpStatusOid + " integer 10000");
  EXPECT_TRUE(StatusArrives(kSnmpPrinter, 10000, 0x2000, 60000));

  // The manager window closes: the engine stops and tells the windows.
  PostMessageA(manager, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitNotice(ZXN_CLOSE, kXkdPrinter, 20000));
  EXPECT_EQ(host.Finish(30000), 0) << host.Output();

  XkdControl(R"({"cmd":"status","code":10001,"online":true})");
  dqtp::SimControl(R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})");
  Spooler("broadcasts on");
  if (HasFailure()) std::printf("notices (tick message printer lparam):\n%s", Seen().c_str());
  DeleteRegistryValue(HKEY_LOCAL_MACHINE, kStandInDeviceIdKey, "LPT1");
}

}  // namespace
}  // namespace zp
