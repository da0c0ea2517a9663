// The whole road of a printer's status under Wine: simulated printers (the job-language
// printer on LPT1, the control-protocol network printer), the agent service watching their
// queues on the stand-in spooler, and manager_host.exe running the manager engine through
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
#include "tests/support/win32/monitored_printer_registry.h"
#include "tests/support/win32/test_processes.h"
#include "contracts/win32/zp2api.h"

namespace zp {
namespace {

using test::AgentService;
using test::ChildProcess;
using test::ProgramPath;
using test::RegisterMonitoredDriver;
using test::RegisterPortMonitor;
using test::Spooler;

constexpr char kXkdPrinter[] = "Host Xkd";
constexpr char kNetPrinter[] = "Host Net";
constexpr char kAddedPrinter[] = "Host Added";
constexpr char kXkdDriver[] = "ZP Host Xkd Driver";
constexpr char kNetDriver[] = "ZP Host Net Driver";
// The longest polling interval of the engine (a slow computer), and its timer.
constexpr DWORD kLongestPollMs = 20000 + 3000;
// The agent reads the job-language port's status reports every 20 s (its default polling
// level); the engine passes a report on at once.
constexpr DWORD kXkdReportMs = 20000 + 10000;

std::string XkdControl(const std::string& json) {
  char address[32] = {};
  const DWORD n = GetEnvironmentVariableA("ZP_XKD_PRINTER", address, sizeof(address));
  if (n == 0 || n >= sizeof(address)) lstrcpyA(address, "127.0.1.46");
  return dqtp::SimControl(json, address);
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
  long RecordStatus(const char* printer) {
    DWORD flags = 0, code = 0;
    return zx_.ZX_GetStatus(printer, &flags, &code) == 0 ? static_cast<long>(code) : -1;
  }
  bool StatusArrives(const char* printer, LPARAM code, DWORD timeout_ms) {
    return WaitNotice(ZXN_STATUS_CHANGED, printer, timeout_ms, &code) &&
           RecordStatus(printer) == code;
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
  XkdControl(R"({"cmd":"status","code":10001,"online":true})");
  dqtp::SimControl(R"({"cmd": "switch", "silent": false})");
  dqtp::SimControl(R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})");

  test::SetMachineText(kStandInDeviceIdKey, "LPT1", "MFG:Kelvo;CMD:XKD,PJL;MDL:VLP-T80;");
  RegisterPortMonitor("Local Monitor", 1, 0x9707, "LPT%d:");
  RegisterPortMonitor("ZP Host Network Monitor", 4, 1, ":");
  RegisterMonitoredDriver(kXkdDriver, "VLP-T80", 1);
  RegisterMonitoredDriver(kNetDriver, "Demo Network Model", 4);
  const std::string net_port = std::string(dqtp::SimPrinterAddress()) + ":dqtp";
  Spooler("reset");
  Spooler("broadcasts off");
  Spooler("add-port LPT1: \"Local Monitor\"");
  Spooler("add-port " + net_port + " \"ZP Host Network Monitor\"");
  Spooler(std::string("add-printer \"") + kXkdPrinter + "\" \"" + kXkdDriver + "\" LPT1:");
  Spooler(std::string("set-printer \"") + kXkdPrinter + "\" attributes 0x800");
  Spooler(std::string("add-printer \"") + kNetPrinter + "\" \"" + kNetDriver + "\" " + net_port);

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

  // The agent reports each printer's status; the record holds it when the client hears.
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 10001, 60000));
  EXPECT_TRUE(StatusArrives(kNetPrinter, 10001, 60000));
  // A change at a simulator is heard within the polling interval of its device.
  XkdControl(R"({"cmd":"status","code":40021,"online":false})");
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 40021, kXkdReportMs));
  dqtp::SimControl(R"({"cmd": "status", "code": 40010, "online": 0, "errors": [40010]})");
  EXPECT_TRUE(StatusArrives(kNetPrinter, 40010, kLongestPollMs));

  // A printer added to the spooler, without a broadcast, appears within a polling interval.
  Spooler(std::string("add-printer \"") + kAddedPrinter + "\" \"" + kXkdDriver + "\" LPT1:");
  EXPECT_TRUE(WaitNotice(ZXN_PRINTER_ADDED, kAddedPrinter, kLongestPollMs));
  EXPECT_GE(RecordStatus(kAddedPrinter), 0);

  // The agent restarts: the engine opens its printers again and hears the next change.
  notices_.clear();
  ASSERT_TRUE(agent.Stop());
  ASSERT_TRUE(agent.Start());
  XkdControl(R"({"cmd":"status","code":10023,"online":true})");
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 10023, 90000));
  dqtp::SimControl(R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})");
  EXPECT_TRUE(StatusArrives(kNetPrinter, 10001, 30000));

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
