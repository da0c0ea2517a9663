// The manager engine on the Win32 seams under Wine: the stand-in spooler's printers, the
// drivers' registry values, local atoms and real windows receiving posted notices with the
// printer name as a global atom. The agent and the records stay in memory.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "contracts/portable/client_records.h"
#include "tests/support/win32/test_processes.h"
#include "zp2api/portable/fake_monitor_services.h"
#include "zp2api/portable/manager_engine.h"
#include "zp2api/win32/win32_engine_host.h"
#include "zp2api/win32/win32_spooler_access.h"

namespace zp {
namespace {

using test::RunProgram;

void Spooler(const std::string& arguments) {
  std::string out;
  ASSERT_EQ(RunProgram("spooler_tool.exe", arguments, &out), 0) << arguments << ": " << out;
}

void SetMonitorCommand(const char* driver, const char* command) {
  const std::string path = std::string("SOFTWARE\\Kelvo\\Zerapath\\Drivers\\") + driver;
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Monitor", 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                 static_cast<DWORD>(std::strlen(command) + 1));
  RegCloseKey(key);
}

HWND MakeWindow() {
  return CreateWindowA("STATIC", "engine client", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                       nullptr);
}

// The next posted message in [message] for window, its printer name read from the atom
// (and the atom deleted, as a client does); false when none is queued.
bool TakeNotice(HWND window, UINT message, std::string* printer, LPARAM* lparam = nullptr) {
  MSG m;
  if (!PeekMessageA(&m, window, message, message, PM_REMOVE)) return false;
  char name[260] = {};
  ATOM atom = static_cast<ATOM>(m.wParam - 0x10000);
  if (atom != 0) {
    GlobalGetAtomNameA(atom, name, sizeof(name));
    GlobalDeleteAtom(atom);
  }
  *printer = name;
  if (lparam != nullptr) *lparam = m.lParam;
  return true;
}

// A window whose thread stops taking messages once it is made.
class HungWindow {
 public:
  HungWindow() {
    release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    made_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    WaitForSingleObject(made_, 5000);
  }
  ~HungWindow() {
    SetEvent(release_);
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    CloseHandle(made_);
    CloseHandle(release_);
  }
  HWND window() const { return window_; }

 private:
  static DWORD WINAPI Run(void* self_pointer) {
    auto* self = static_cast<HungWindow*>(self_pointer);
    self->window_ = MakeWindow();
    SetEvent(self->made_);
    WaitForSingleObject(self->release_, 60000);  // hangs: no message is taken meanwhile
    DestroyWindow(self->window_);
    return 0;
  }
  HWND window_ = nullptr;
  HANDLE release_ = nullptr, made_ = nullptr, thread_ = nullptr;
};

TEST(ManagerEngineWine, FollowsTheSpoolerAndNotifiesWindowsPastAHungOne) {
  Spooler("reset");
  Spooler("add-port LPT1: \"Local Monitor\"");
  SetMonitorCommand("ZP Engine Driver", "QNstmon.exe");
  Spooler("add-printer \"Engine A\" \"ZP Engine Driver\" LPT1:");
  Spooler("add-printer \"Plain\" \"Other Driver\" LPT1:");

  HWND manager = MakeWindow();
  HWND client = MakeWindow();
  HungWindow hung;
  ASSERT_TRUE(manager && client && hung.window());

  FakeMonitorWorld fakes;
  Win32SpoolerAccess spooler;
  LocalAtomTable atoms;
  RegistryDriverSettings drivers;
  PostingWindowNotifier windows;
  FakePublisher records;
  MonitorServices monitor = fakes.Services(reinterpret_cast<WindowId>(manager));
  monitor.windows = &windows;
  monitor.spooler = &spooler;
  monitor.polling_interval_ms = PollingIntervalMs(ReadComputerInfo(kSystemWindowsNT));
  EngineServices services{monitor, &spooler, &drivers, &atoms, &records, "VM"};
  ManagerEngine engine(services);

  ASSERT_EQ(engine.Start(), 0);
  EXPECT_EQ(records.list, (std::vector<std::string>{"Engine A"}));
  // Register the hung window first: notices must still reach the client after it.
  EXPECT_EQ(engine.Dispatch(ZXM_REGISTER, "", reinterpret_cast<WindowId>(hung.window())), 0);
  EXPECT_EQ(engine.Dispatch(ZXM_REGISTER, "", reinterpret_cast<WindowId>(client)), 0);
  ASSERT_NE(engine.Find("Engine A"), nullptr);
  EXPECT_TRUE(engine.Find("Engine A")->windows().Contains(reinterpret_cast<WindowId>(client)));

  // A printer added in the spooler appears within one polling interval, no broadcast.
  Spooler("add-printer \"Engine B\" \"ZP Engine Driver\" LPT1:");
  fakes.clock.now += monitor.polling_interval_ms / 1000;
  DWORD started = GetTickCount();
  engine.TimerStep();
  EXPECT_LT(GetTickCount() - started, 2000u);
  EXPECT_EQ(records.list, (std::vector<std::string>{"Engine A", "Engine B"}));
  std::string printer;
  ASSERT_TRUE(TakeNotice(client, ZXN_PRINTER_ADDED, &printer));
  EXPECT_EQ(printer, "Engine B");
  // The manager window hands the register requests for the new printer back, one per
  // all-printers window, as ZX_RelayMessage will.
  std::vector<LPARAM> registered;
  LPARAM window = 0;
  while (TakeNotice(manager, ZXM_REGISTER, &printer, &window)) {
    EXPECT_EQ(printer, "Engine B");
    registered.push_back(window);
    engine.Dispatch(ZXM_REGISTER, printer, static_cast<WindowId>(window));
  }
  EXPECT_EQ(registered, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(hung.window()),
                                             reinterpret_cast<LPARAM>(client)}));

  // A status from the agent: in the record before the client hears it, with its code.
  PrinterMonitor* a = engine.Find("Engine A");
  const PropertyValue code{kValueNumber, 4, 10000};
  PropertyValue values[] = {code};
  PropertyList lists[] = {{0x10003, 24, 1, values}};
  a->OnNotification(a->agent_handle(), nullptr, kEventStatus, 0, 0x2080, 1, lists);
  LPARAM status = 0;
  ASSERT_TRUE(TakeNotice(client, ZXN_STATUS_CHANGED, &printer, &status));
  EXPECT_EQ(printer, "Engine A");
  EXPECT_EQ(status, 10000);
  EXPECT_EQ(records.records["Engine A"]->Fields().status_flags, 0x2080u);

  // Removed from the spooler: the monitor ends with ZXN_PRINTER_RENAMED.
  while (TakeNotice(client, ZXN_PRINTER_RENAMED, &printer)) {
  }
  Spooler("remove-printer \"Engine A\"");
  engine.OnSettingChange("Devices");
  ASSERT_TRUE(TakeNotice(client, ZXN_PRINTER_RENAMED, &printer));
  EXPECT_EQ(printer, "Engine A");
  EXPECT_EQ(records.list, (std::vector<std::string>{"Engine B"}));

  engine.Stop();
  ASSERT_TRUE(TakeNotice(client, ZXN_CLOSE, &printer));
  EXPECT_EQ(printer, "Engine B");
  DestroyWindow(client);
  DestroyWindow(manager);
}

}  // namespace
}  // namespace zp
