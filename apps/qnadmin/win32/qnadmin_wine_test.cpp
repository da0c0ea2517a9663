// QNadmin.exe under Wine in a desktop with a taskbar (this test runs in Wine's "shell"
// desktop, and the manager it starts inherits it), with the real client API library and
// engine, the stand-in spooler and, for the tray's printers, the agent service watching a
// simulated control-protocol printer. Menus cannot be read across processes, so the
// manager's state dump tells what its tray menu shows; screenshots keep how it looked.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "apps/ui/win32/monitoring_library.h"
#include "apps/ui/win32/shell_links.h"
#include "base/win32/registry_values.h"
#include "contracts/win32/zp2api.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/simulated_road.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/win32/window_test_fixture.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::ChildProcess;
using test::FindDescendant;
using test::ProgramPath;
using test::RequestStateDump;
using test::SaveScreenshot;
using test::Seen;
using test::Spooler;
using test::TextOf;
using test::WaitUntil;

constexpr char kManagerTitle[] = "Zerapath Manager";
constexpr char kSheetCaption[] = "Zerapath Managerのﾌﾟﾛﾊﾟﾃｨ";
constexpr char kExitCaption[] = "Zerapath Managerの終了";
constexpr char kNetPrinter[] = "Admin Net";
constexpr char kPlainPrinter[] = "Admin Plain";
constexpr char kNetDriver[] = "ZP Admin Net Driver";
constexpr char kMonitorKey[] = "Software\\Kelvo\\Zerapath\\QNstmon";
constexpr char kAgentKey[] = "Software\\Kelvo\\Zerapath\\QNagnt";
constexpr char kManagerKey[] = "Software\\Kelvo\\Zerapath\\QNadmin";
constexpr char kInstallKey[] = "Software\\Kelvo\\Zerapath\\Install";
constexpr UINT kTrayNotify = 0x700;

std::string DesktopName() {
  char name[256] = "";
  DWORD needed = 0;
  GetUserObjectInformationA(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, name,
                            sizeof name - 1, &needed);
  return name;
}

HWND FindManager() { return FindWindowA(nullptr, kManagerTitle); }

// A count of the manager's state dump ("notices N single clicks N"), or -1.
int DumpCount(const std::string& dump, const std::string& name) {
  const size_t at = dump.find(name + " ");
  return at == std::string::npos ? -1 : std::atoi(dump.c_str() + at + name.size() + 1);
}

std::string ReadText(HKEY root, const char* key, const char* name) {
  char text[300] = {};
  DWORD type = 0, size = sizeof text - 1;
  if (ReadRegistryValue(root, key, name, &type, text, &size) != 0 || type != REG_SZ) return "-";
  return std::string(text, strnlen(text, size));
}

DWORD ReadDword(HKEY root, const char* key, const char* name) {
  DWORD value = 0xFFFFFFFF, type = 0, size = sizeof value;
  ReadRegistryValue(root, key, name, &type, &value, &size);
  return value;
}

void WriteDword(HKEY root, const char* key, const char* name, DWORD value) {
  WriteRegistryValue(root, key, name, REG_DWORD, &value, sizeof value);
}

// A text stored as its characters only, without a terminating NUL.
void WriteBareText(HKEY root, const char* key, const char* name, const std::string& text) {
  WriteRegistryValue(root, key, name, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
}

std::string StartupFolder() {
  return ReadText(HKEY_CURRENT_USER,
                  "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                  "Startup");
}

int CountShortcutsTo(const std::string& target) {
  int count = 0;
  for (const std::string& name : zp::ui::ShellLinksIn(StartupFolder())) {
    std::string link_target;
    if (zp::ui::ReadShellLinkTarget(StartupFolder() + "\\" + name, &link_target) &&
        lstrcmpiA(link_target.c_str(), target.c_str()) == 0)
      ++count;
  }
  return count;
}

int CountTopLevel(const char* title) {
  struct Count {
    const char* title;
    int n;
  } count = {title, 0};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* c = reinterpret_cast<Count*>(context);
        char text[300] = "";
        GetWindowTextA(window, text, sizeof text);
        if (IsWindowVisible(window) && lstrcmpA(text, c->title) == 0) ++c->n;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.n;
}

int TrayChildren() {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  int count = 0;
  for (HWND child = tray ? GetWindow(tray, GW_CHILD) : nullptr; child;
       child = GetWindow(child, GW_HWNDNEXT))
    ++count;
  return count;
}

class ManagerTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine starts a desktop's shell when the desktop's first window is made.
    GetDesktopWindow();
    if (!anchor_) anchor_ = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                          nullptr);
    ASSERT_NE(test::WaitForWindow("Shell_TrayWnd", nullptr, test::kHungMs), nullptr)
        << "the test does not run in a desktop with a taskbar: " << DesktopName();
    SetEnvironmentVariableA("ZP_UITEST", "1");
    HKEY key;
    // Every test starts as a user's first start of the manager.
    SHDeleteKeyA(HKEY_CURRENT_USER, kManagerKey);
    SHDeleteKeyA(HKEY_CURRENT_USER, kMonitorKey);
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kAgentKey);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_WRITE, &key) == 0) {
      RegDeleteValueA(key, "ModuleAdmin");
      RegCloseKey(key);
    }
    for (const std::string& name : zp::ui::ShellLinksIn(StartupFolder()))
      DeleteFileA((StartupFolder() + "\\" + name).c_str());
    shortcuts_ = CoInitialize(nullptr);
  }
  void TearDown() override {
    test::CloseProgramWindow(&manager_, FindManager(), test::kHungMs);
    if (SUCCEEDED(shortcuts_)) CoUninitialize();
  }

  // Starts QNadmin.exe and waits until its tray icon is there; the manager's window.
  HWND StartManager() {
    if (!test::StartProgram(&manager_, "QNadmin.exe")) return nullptr;
    HWND manager = nullptr;
    WaitUntil([&] { return (manager = FindManager()) != nullptr; });
    if (!manager) return nullptr;
    WaitUntil([&] { return RequestStateDump(manager).find("icon added") != std::string::npos; },
              test::kHungMs, 200);
    return manager;
  }

  // The sheet opened by the tray command, once its pages are there.
  HWND OpenSheet(HWND manager) {
    PostMessageA(manager, WM_COMMAND, 1011, 0);
    HWND sheet =
        test::WaitForProcessWindow(manager_.ProcessId(), "#32770", kSheetCaption, test::kHungMs);
    if (sheet) WaitUntil([&] { return FindDescendant(sheet, 1101) != nullptr; });
    return sheet;
  }

  HWND SheetPage(HWND sheet, int index, int control) {
    test::ClickSheetTab(sheet, index);
    HWND item = nullptr;
    WaitUntil([&] { return (item = FindDescendant(sheet, control)) != nullptr; });
    return item;
  }

  // Whether a static control shows its whole text: the text laid out as the control draws
  // it, wrapped at its client width in the pages' font, needs no more than its client area.
  static std::string TextLeftOut(HWND label) {
    const std::string text = TextOf(label);
    RECT client;
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    HFONT font = CreateFontA(-MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                             FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                             "ＭＳ Ｐゴシック");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE line = {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &line);
    RECT needed = {0, 0, client.right, 0};
    DrawTextA(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(label, dc);
    if (needed.bottom <= client.bottom && needed.right <= client.right) return "";
    return "text " + std::to_string(line.cx) + "x" + std::to_string(line.cy) + ", wrapped " +
           std::to_string(needed.right) + "x" + std::to_string(needed.bottom) + ", client " +
           std::to_string(client.right) + "x" + std::to_string(client.bottom);
  }

  static bool Checked(HWND sheet, int id) {
    return SendMessageA(FindDescendant(sheet, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  static void Click(HWND sheet, int id) { SendMessageA(FindDescendant(sheet, id), BM_CLICK, 0, 0); }
  void PressOk(HWND sheet) {
    PostMessageA(sheet, WM_COMMAND, IDOK, 0);
    WaitUntil([&] { return !IsWindow(sheet); });
  }

  static inline HWND anchor_ = nullptr;
  ChildProcess manager_;
  HRESULT shortcuts_ = E_FAIL;
};

TEST_F(ManagerTrayTest, TrayMenusStartTheSuitesProgramsAndExitAsksFirst) {
  // Two printers the engine monitors, one of them a simulated network printer that the
  // agent watches.
  test::ReadySimulatedNetPrinter(10001);
  Spooler("reset");
  Spooler("add-port LPT2: \"Local Monitor\"");
  test::AddSimulatedNetPrinter(kNetPrinter, kNetDriver, "ZP Admin Network Monitor");
  Spooler(std::string("add-printer \"") + kPlainPrinter + "\" \"" + kNetDriver + "\" LPT2:");
  test::AgentService agent;
  ASSERT_TRUE(agent.Start());

  const int tray_before = TrayChildren();
  HWND manager = StartManager();
  ASSERT_NE(manager, nullptr) << manager_.Output();
  EXPECT_NE(RequestStateDump(manager).find("icon added"), std::string::npos);
  EXPECT_GT(TrayChildren(), tray_before);
  // A first start for this user: AutoRun is stamped and the start-up shortcut made.
  EXPECT_TRUE(WaitUntil([] {
    const DWORD auto_run = ReadDword(HKEY_CURRENT_USER, kManagerKey, "AutoRun");
    return Seen(auto_run == 1) << "AutoRun " << auto_run;
  }));
  EXPECT_EQ(CountShortcutsTo(ProgramPath("QNadmin.exe")), 1);
  EXPECT_NE(GetFileAttributesA((StartupFolder() + "\\Zerapath Manager.lnk").c_str()),
            INVALID_FILE_ATTRIBUTES);

  // A second start ends at once, without a window of its own.
  ChildProcess second;
  ASSERT_TRUE(test::StartProgram(&second, "QNadmin.exe"));
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_EQ(FindWindowExA(nullptr, manager, nullptr, kManagerTitle), nullptr);

  // The engine publishes both printers.
  ui::MonitoringLibrary library;
  library.Bind(test::ProgramFolder(), "ZP2api.dll");
  ASSERT_NE(library.module(), nullptr);
  const ZX_MonitoringFunctions& zx = library.table();
  EXPECT_TRUE(WaitUntil(
      [&] {
        DWORD needed = 0, count = 0;
        zx.ZX_EnumPrinters(1, nullptr, 0, &needed, &count);
        std::string buffer(needed + 1, '\0');
        const bool listed = needed > 0 && zx.ZX_EnumPrinters(1, reinterpret_cast<BYTE*>(&buffer[0]),
                                                             needed, &needed, &count) >= 0;
        return Seen(listed && count == 2) << "the engine lists " << count << " printers";
      },
      test::kHungMs, 200));

  // A single click opens the printer menu once the double-click time has passed.
  PostMessageA(manager, kTrayNotify, 100, WM_LBUTTONDOWN);
  std::string dump;
  EXPECT_TRUE(WaitUntil(
      [&] { return (dump = RequestStateDump(manager)).find("menu open") != std::string::npos; },
      test::kHungMs, 100))
      << "no menu opened on a single click: " << dump;
  EXPECT_NE(dump.find("1014|Vistrelの起動(&D)...|"), std::string::npos) << dump;
  EXPECT_NE(dump.find(std::string("1015|&1 ") + kNetPrinter + "|"), std::string::npos) << dump;
  EXPECT_NE(dump.find(std::string("1016|&2 ") + kPlainPrinter + "|"), std::string::npos) << dump;
  SaveScreenshot("screenshots", "qnadmin_printer_menu");
  SendMessageA(manager, WM_CANCELMODE, 0, 0);
  EXPECT_TRUE(WaitUntil([&] {
    dump = RequestStateDump(manager);
    return Seen(dump.find("menu closed") != std::string::npos) << "the menu stays open: " << dump;
  }));

  // The right button opens the main menu.
  PostMessageA(manager, kTrayNotify, 100, WM_RBUTTONDOWN);
  EXPECT_TRUE(WaitUntil(
      [&] { return (dump = RequestStateDump(manager)).find("menu open") != std::string::npos; },
      test::kHungMs, 100))
      << "no menu opened on a right click: " << dump;
  EXPECT_NE(dump.find("1011|Zerapath Managerのﾌﾟﾛﾊﾟﾃｨ(&N)...|\n1012|ﾍﾙﾌﾟ(&H)|\n"
                      "1013|ﾊﾞｰｼﾞｮﾝ情報(&A)...|\n-\n1010|Zerapath Managerの終了(&C)...|"),
            std::string::npos)
      << dump;
  SaveScreenshot("screenshots", "qnadmin_main_menu");
  SendMessageA(manager, WM_CANCELMODE, 0, 0);

  // A double click starts the printer list and never opens the printer menu: once the
  // manager has taken the press's single click (a double-click time after it), no printer
  // menu has been open.
  const int single_clicks = DumpCount(RequestStateDump(manager), "single clicks");
  PostMessageA(manager, kTrayNotify, 100, WM_LBUTTONDOWN);
  PostMessageA(manager, kTrayNotify, 100, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(WaitUntil([&] {
    return DumpCount(dump = RequestStateDump(manager), "single clicks") > single_clicks;
  })) << dump;
  EXPECT_NE(dump.find("menu closed"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Vistrel"), std::string::npos) << "the printer menu opened: " << dump;
  if (GetFileAttributesA(ProgramPath("QNlist.exe").c_str()) != INVALID_FILE_ATTRIBUTES) {
    HWND list = test::WaitForWindow(nullptr, "Zerapath Vistrel", test::kHungMs);
    EXPECT_NE(list, nullptr) << "the double click did not start the printer list";
    if (list) PostMessageA(list, WM_CLOSE, 0, 0);
  } else {
    // Without the printer list nothing comes up, no message either (the double click was
    // taken before the single click above).
    EXPECT_EQ(test::WaitForProcessWindow(manager_.ProcessId(), "#32770", nullptr, 0), nullptr);
  }

  // A printer's item opens its status monitor; again, it brings the open one back.
  PostMessageA(manager, WM_COMMAND, 1015, 0);
  const std::string monitor_title = std::string("Zerapath (") + kNetPrinter + ")";
  HWND monitor = test::WaitForWindow(nullptr, monitor_title.c_str(), test::kHungMs);
  ASSERT_NE(monitor, nullptr);
  SaveScreenshot("screenshots", "qnadmin_status_monitor");
  ShowWindow(monitor, SW_MINIMIZE);
  WaitUntil([&] { return IsIconic(monitor) != FALSE; });
  PostMessageA(manager, WM_COMMAND, 1015, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(monitor); }))
      << "the printer's item did not bring its minimized monitor back";
  EXPECT_EQ(CountTopLevel(monitor_title.c_str()), 1);
  PostMessageA(monitor, WM_CLOSE, 0, 0);

  // Exit asks first: No keeps the manager, Yes ends it and takes the icon away.
  for (int answer : {IDNO, IDYES}) {
    PostMessageA(manager, WM_COMMAND, 1010, 0);
    HWND box =
        test::WaitForProcessWindow(manager_.ProcessId(), "#32770", kExitCaption, test::kHungMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(FindDescendant(box, 0xFFFF)), "Zerapath Managerを終了しますか？");
    if (answer == IDNO) {
      // Clicks on the icon meanwhile only bring the question forward: once the manager has
      // taken the click, no menu is open.
      const int notices = DumpCount(RequestStateDump(manager), "notices");
      PostMessageA(manager, kTrayNotify, 100, WM_RBUTTONDOWN);
      EXPECT_TRUE(WaitUntil([&] {
        dump = RequestStateDump(manager);
        return Seen(DumpCount(dump, "notices") > notices) << "the click was not taken: " << dump;
      }));
      EXPECT_NE(dump.find("menu closed"), std::string::npos) << dump;
    }
    PostMessageA(box, WM_COMMAND, answer, 0);
    WaitUntil([&] { return !IsWindow(box); });
  }
  EXPECT_EQ(manager_.Finish(), 0);
  EXPECT_EQ(FindManager(), nullptr);
  EXPECT_TRUE(WaitUntil([&] {
    const int children = TrayChildren();
    return Seen(children == tray_before)
           << "the tray holds " << children << " icons, " << tray_before << " before the start";
  }));
  library.Free();
}

TEST_F(ManagerTrayTest, SettingsSheetStoresItsPagesAndReadsThemBack) {
  // Stored without terminating NULs, after a longer value was read.
  WriteBareText(HKEY_CURRENT_USER, kMonitorKey, "PrintedMsg", "off");
  WriteBareText(HKEY_CURRENT_USER, kMonitorKey, "PrintingRun", "on");
  WriteBareText(HKEY_CURRENT_USER, kMonitorKey, "Minimize", "off");
  WriteDword(HKEY_CURRENT_USER, kMonitorKey, "DispPage", 7);
  WriteBareText(HKEY_LOCAL_MACHINE, kInstallKey, "ModuleAdmin", "on");
  WriteDword(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel", 3);

  HWND manager = StartManager();
  ASSERT_NE(manager, nullptr) << manager_.Output();
  HWND sheet = OpenSheet(manager);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(Checked(sheet, 1101))
      << "auto start is off, though the first start made the shortcut";
  EXPECT_FALSE(Checked(sheet, 1102)) << "the printed message is on, though stored as off";
  // Windows NT: the agent is controlled elsewhere.
  ASSERT_NE(SheetPage(sheet, 1, 1201), nullptr);
  EXPECT_EQ(TextOf(FindDescendant(sheet, 1201)), "ｺﾝﾄﾛｰﾙﾊﾟﾈﾙのｻｰﾋﾞｽｱﾌﾟﾚｯﾄで制御してください。");
  EXPECT_FALSE(IsWindowVisible(FindDescendant(sheet, 1202))) << "the agent's start button shows";
  HWND track = FindDescendant(sheet, 1208);
  EXPECT_EQ(SendMessageA(track, TBM_GETPOS, 0, 0), 3);
  EXPECT_TRUE(IsWindowEnabled(track)) << "the polling level is locked with ModuleAdmin on";
  EXPECT_EQ(TextLeftOut(FindDescendant(sheet, 1205)), "");  // the polling interval's text
  ASSERT_NE(SheetPage(sheet, 2, 1301), nullptr);
  // DispPage 7 is replaced by 0.
  EXPECT_TRUE(Checked(sheet, 1301)) << "the status page is not the first page shown";
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kMonitorKey, "DispPage"), 0u);
  EXPECT_TRUE(Checked(sheet, 1305)) << "printing run is off, though stored as on";
  EXPECT_FALSE(Checked(sheet, 1306)) << "minimize is on, though stored as off";
  EXPECT_TRUE(Checked(sheet, 1307)) << "error popup is off, though on by default";
  SaveScreenshot("screenshots", "qnadmin_settings");

  // Change every page and press OK.
  SheetPage(sheet, 0, 1101);
  Click(sheet, 1101);
  Click(sheet, 1102);
  SheetPage(sheet, 1, 1208);
  SendMessageA(track, TBM_SETPOS, TRUE, 5);
  Click(sheet, 1203);
  SheetPage(sheet, 2, 1301);
  Click(sheet, 1304);
  Click(sheet, 1306);
  Click(sheet, 1307);
  PressOk(sheet);
  ASSERT_FALSE(IsWindow(sheet)) << "the sheet stayed open after OK";

  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kMonitorKey, "PrintedMsg"), "on");
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kMonitorKey, "DispPage"), 3u);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kMonitorKey, "PrintingRun"), "on");
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kMonitorKey, "Minimize"), "on");
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kMonitorKey, "ErrorPopup"), "off");
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel"), 1u);  // the "短" end
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kAgentKey, "Trap"), 0u);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kAgentKey, "DeviceChk"), 1u);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kManagerKey, "LastUpdate").size(), 14u);
  EXPECT_EQ(CountShortcutsTo(ProgramPath("QNadmin.exe")), 0);

  // Opened again, the sheet shows what was stored. Without ModuleAdmin the agent's
  // controls are locked and OK leaves the agent's settings alone.
  WriteBareText(HKEY_LOCAL_MACHINE, kInstallKey, "ModuleAdmin", "of");
  sheet = OpenSheet(manager);
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(Checked(sheet, 1101)) << "auto start is on, though stored as off";
  EXPECT_TRUE(Checked(sheet, 1102)) << "the printed message is off, though stored as on";
  ASSERT_NE(SheetPage(sheet, 1, 1208), nullptr);
  EXPECT_FALSE(IsWindowEnabled(FindDescendant(sheet, 1208)))
      << "the polling level is open without ModuleAdmin";
  EXPECT_FALSE(IsWindowEnabled(FindDescendant(sheet, 1203))) << "trap is open without ModuleAdmin";
  ASSERT_NE(SheetPage(sheet, 2, 1304), nullptr);
  EXPECT_TRUE(Checked(sheet, 1304)) << "the port page is not the first page shown";
  EXPECT_TRUE(Checked(sheet, 1306)) << "minimize is off, though stored as on";
  EXPECT_FALSE(Checked(sheet, 1307)) << "error popup is on, though stored as off";
  WriteDword(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel", 4);
  SheetPage(sheet, 0, 1101);
  Click(sheet, 1101);
  PressOk(sheet);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel"), 4u);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kAgentKey, "Trap"), 0u);
  // Checked again: one shortcut, under the manager's own name.
  std::string names;
  for (const std::string& name : zp::ui::ShellLinksIn(StartupFolder())) names += name + ";";
  EXPECT_EQ(CountShortcutsTo(ProgramPath("QNadmin.exe")), 1) << names;
  EXPECT_NE(GetFileAttributesA((StartupFolder() + "\\Zerapath Manager.lnk").c_str()),
            INVALID_FILE_ATTRIBUTES);
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, kAgentKey);
}

// After an installation newer than the user's last settings change, the start removes the
// user's settings of the manager, printer list and status monitor and the agent's, and
// writes the defaults again.
TEST_F(ManagerTrayTest, SettingsOlderThanTheInstallationAreResetAtStart) {
  WriteBareText(HKEY_CURRENT_USER, kManagerKey, "LastUpdate", "20260101000000");
  WriteBareText(HKEY_LOCAL_MACHINE, kInstallKey, "InstallDate", "20261201000000");
  WriteDword(HKEY_CURRENT_USER, kManagerKey, "AutoRun", 1);
  WriteBareText(HKEY_CURRENT_USER, kMonitorKey, "ErrorPopup", "off");
  WriteBareText(HKEY_CURRENT_USER, "Software\\Kelvo\\Zerapath\\QNlist\\Bars", "Kept", "x");
  WriteDword(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel", 5);
  HWND manager = StartManager();
  ASSERT_NE(manager, nullptr) << manager_.Output();
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kMonitorKey, "ErrorPopup"), "on");
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel"), 3u);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Kelvo\\Zerapath\\QNlist\\Bars", "Kept"), "-");
  EXPECT_GT(ReadText(HKEY_CURRENT_USER, kManagerKey, "LastUpdate"), "20261201000000");
  // AutoRun was removed with the rest: the start-up shortcut is made again.
  EXPECT_EQ(CountShortcutsTo(ProgramPath("QNadmin.exe")), 1);
  DeleteRegistryValue(HKEY_LOCAL_MACHINE, kInstallKey, "InstallDate");
}

// Without the client API library beside it the manager says so and ends.
TEST_F(ManagerTrayTest, MissingClientLibraryIsReportedAndEndsTheProgram) {
  const std::string folder = ProgramPath("admin_no_api");
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(ProgramPath("QNadmin.exe").c_str(), (folder + "\\QNadmin.exe").c_str(),
                        FALSE));
  ASSERT_TRUE(test::StartProgram(&manager_, "admin_no_api\\QNadmin.exe"));
  HWND box = test::WaitForProcessWindow(manager_.ProcessId(), "#32770",
                                        "Zerapath Manager[ｴﾗｰ]", test::kHungMs);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TextOf(FindDescendant(box, 0xFFFF)).rfind("ZP2api.DLLがﾛｰﾄﾞできません。", 0), 0u)
      << TextOf(FindDescendant(box, 0xFFFF));
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(manager_.Finish(), 0);
  EXPECT_EQ(FindManager(), nullptr);
}

// A user without rights to the machine's settings: the manager's writes there fail, without
// any message, and the user's own settings are still stored.
TEST_F(ManagerTrayTest, MachineSettingsStayAsTheyWereForAUserWithoutRights) {
  WriteBareText(HKEY_LOCAL_MACHINE, kInstallKey, "ModuleAdmin", "on");
  SetEnvironmentVariableA("ZP_SETUP_DENY", "write");
  HWND manager = StartManager();
  SetEnvironmentVariableA("ZP_SETUP_DENY", nullptr);
  ASSERT_NE(manager, nullptr) << manager_.Output();
  HWND sheet = OpenSheet(manager);
  ASSERT_NE(sheet, nullptr);
  Click(sheet, 1102);
  HWND track = SheetPage(sheet, 1, 1208);
  ASSERT_NE(track, nullptr);
  SendMessageA(track, TBM_SETPOS, TRUE, 5);
  PressOk(sheet);
  ASSERT_FALSE(IsWindow(sheet)) << "the sheet stayed open after OK";
  // The sheet is gone, so its OK was taken whole: a message of it would have held it.
  EXPECT_EQ(test::WaitForProcessWindow(manager_.ProcessId(), "#32770", nullptr, 0), nullptr);
  // Not even the defaults reached the machine's key; the user's key has them.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kAgentKey, "Trap"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kMonitorKey, "PrintedMsg"), "off");
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kMonitorKey, "ErrorPopup"), "on");
}

// Whether the service page's button shows a text, and what it shows.
::testing::AssertionResult ButtonSays(HWND button, const std::string& text) {
  const std::string shown = TextOf(button);
  return Seen(shown == text) << "the button says \"" << shown << "\"";
}

// The Windows 95 agent, started and stopped from the service page of a manager that Wine
// reports Windows 95 to.
TEST_F(ManagerTrayTest, ServicePageStartsAndStopsTheWindows95Agent) {
  const char kVersionKey[] = "Software\\Wine\\AppDefaults\\QNadmin.exe";
  WriteRegistryValue(HKEY_CURRENT_USER, kVersionKey, "Version", REG_SZ, "win95", 6);
  test::RemoveLeftoverAgentService();
  HWND manager = StartManager();
  ASSERT_NE(manager, nullptr) << manager_.Output();
  HWND sheet = OpenSheet(manager);
  ASSERT_NE(sheet, nullptr);
  HWND button = SheetPage(sheet, 1, 1202);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(TextOf(FindDescendant(sheet, 1201)), "現状はｻｰﾋﾞｽを停止しています。");
  EXPECT_EQ(TextOf(button), "ｻｰﾋﾞｽの開始(&S)");

  // Start: the agent's window comes, then (after the page's settling pause) the page says so.
  PostMessageA(button, BM_CLICK, 0, 0);
  EXPECT_NE(test::WaitForWindow("QNAgnt95Class", nullptr, test::kHungMs), nullptr)
      << "the agent did not start";
  EXPECT_TRUE(WaitUntil([&] { return ButtonSays(button, "ｻｰﾋﾞｽの停止(&T)"); }, test::kHungMs, 200));
  EXPECT_EQ(TextOf(FindDescendant(sheet, 1201)), "現状はｻｰﾋﾞｽを行っています。");

  // Stop: the agent accepts WM_CLOSE and its window goes.
  PostMessageA(button, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([] { return FindWindowA("QNAgnt95Class", nullptr) == nullptr; }))
      << "the agent's window stayed after the stop";
  EXPECT_TRUE(WaitUntil([&] { return ButtonSays(button, "ｻｰﾋﾞｽの開始(&S)"); }, test::kHungMs, 200));

  // Stopping what is not running says so and shows the stopped state.
  SetWindowTextA(button, "ｻｰﾋﾞｽの停止(&T)");
  PostMessageA(button, BM_CLICK, 0, 0);
  HWND box = test::WaitForProcessWindow(manager_.ProcessId(), "#32770",
                                        "Zerapath Agentｻｰﾋﾞｽの開始/停止", test::kHungMs);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TextOf(FindDescendant(box, 0xFFFF)), "Agentｻｰﾋﾞｽﾌﾟﾛｾｽは既に停止されています。");
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitUntil([&] { return ButtonSays(button, "ｻｰﾋﾞｽの開始(&S)"); }));
  PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
  WaitUntil([&] { return !IsWindow(sheet); });
  // On Windows 95 the settings carry no LastUpdate stamp.
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kManagerKey, "LastUpdate"), "-");
  DeleteRegistryValue(HKEY_CURRENT_USER, kVersionKey, "Version");
}

// The shell's tip for the icon: its tooltip window (one of the shell's process) while it is
// shown with text (or, when any_text, shown at all), else nullptr.
HWND ShownTrayTip(bool any_text = false) {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  DWORD shell = 0;
  if (!tray || !GetWindowThreadProcessId(tray, &shell)) return nullptr;
  struct Search {
    DWORD shell;
    bool any_text;
    HWND found;
  } search = {shell, any_text, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        char name[64] = "";
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->shell || !IsWindowVisible(window) ||
            !GetClassNameA(window, name, sizeof name) || strcmp(name, TOOLTIPS_CLASSA) != 0)
          return TRUE;
        if (!s->any_text && TextOf(window).empty()) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The pointer rests on the manager's icon (Wine's tray draws its icons at the taskbar's
// right end, without windows of their own) until the shell shows the icon's tip; a failure
// says what tip came, if any. The places from the right end are tried in turn, each round
// with a rest twice as long (a busy shell shows a tip late), until the search has hung.
// *tip_window, when given, gets the shell's tip window that showed it.
::testing::AssertionResult HoverTrayIcon(POINT* at, HWND* tip_window = nullptr) {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  RECT r = {};
  if (!tray || !GetWindowRect(tray, &r)) return Seen(false) << "there is no taskbar";
  const DWORD start = GetTickCount();
  for (DWORD rest = 2000; GetTickCount() - start < test::kHungMs; rest *= 2) {
    for (int x = r.right - 12; x > r.right - 60; x -= 8) {
      *at = {x, (r.top + r.bottom) / 2};
      // Two moves onto the place, then a rest: the tip comes after the pointer rests.
      SetCursorPos(at->x + 1, at->y);
      Sleep(100);
      SetCursorPos(at->x, at->y);
      HWND tip = nullptr;
      if (WaitUntil([&] { return (tip = ShownTrayTip()) != nullptr; }, rest, 100)) {
        if (tip_window) *tip_window = tip;
        const std::string text = TextOf(tip);
        return Seen(text == kManagerTitle) << "the tip at the icon's place says \"" << text << "\"";
      }
    }
  }
  return Seen(false) << "no tip showed at any place of the icon";
}

// Waits until the shell has taken the pointer's rest on the icon: once the rest has lasted
// the tip's delay, the shell reads the icon's tip into its tip window and shows it, or (the
// tip being empty) does not; either way the window no longer holds the icon's title, which
// it showed last, unless it shows it again. A failure when that never came.
::testing::AssertionResult ShellTookTheRest(HWND tip_window) {
  return WaitUntil(
      [&] {
        const std::string text = TextOf(tip_window);
        return Seen(ShownTrayTip(true) != nullptr || text != kManagerTitle)
               << "the hidden tip window still holds \"" << text << "\"";
      },
      test::kHungMs, 50);
}

// A click of a mouse button (its down and up flags) where the pointer is; a success when the
// manager's menu is open after it.
::testing::AssertionResult ClickOpensMenu(HWND manager, DWORD down, DWORD up) {
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = down;
  click[1].mi.dwFlags = up;
  if (SendInput(2, click, sizeof(INPUT)) != 2) return Seen(false) << "the click was not sent";
  return WaitUntil(
      [&] {
        const std::string dump = RequestStateDump(manager);
        return Seen(dump.find("menu open") != std::string::npos)
               << "no menu opened on the click: " << dump;
      },
      test::kHungMs, 100);
}

// Ends the manager's open menu; a success when it has closed and, the pointer coming back to
// rest on the icon, the icon's tip shows again.
::testing::AssertionResult MenuClosesAndTheTipComesBack(HWND manager, POINT* icon) {
  SendMessageA(manager, WM_CANCELMODE, 0, 0);
  ::testing::AssertionResult closed = WaitUntil([&] {
    const std::string dump = RequestStateDump(manager);
    return Seen(dump.find("menu closed") != std::string::npos) << "the menu stayed open: " << dump;
  });
  if (!closed) return closed;
  SetCursorPos(icon->x - 200, icon->y - 300);
  if (!WaitUntil([] { return ShownTrayTip(true) == nullptr; }, test::kHungMs, 100))
    return Seen(false) << "the tip stayed shown after the pointer left the icon";
  ::testing::AssertionResult tip = HoverTrayIcon(icon);
  SetCursorPos(512, 300);
  return tip;
}

// The icon's tip, shown while the pointer rests on the icon, goes while the icon's menu is
// open (it stood over the menu's last item) and comes back once the menu is closed. The menu
// is opened by a right click on the icon, as the user opens it: the shell hides its tip on
// the click. (Opened by the icon's message alone, with the tip up, the menu stood beside
// Wine's tip window, which keeps its last picture on the screen when its text is emptied.)
TEST_F(ManagerTrayTest, TheIconsTipStaysOffItsOpenMenu) {
  HWND manager = StartManager();
  ASSERT_NE(manager, nullptr) << manager_.Output();
  POINT icon = {};
  ASSERT_TRUE(HoverTrayIcon(&icon)) << "the shell showed no tip for the manager's icon";
  ASSERT_TRUE(ClickOpensMenu(manager, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP));
  // The pointer stays on the icon, as the user's does after the click. While the menu is open
  // it holds the pointer: the shell takes no rest on the icon (its tip window keeps the title
  // it showed, hidden, until the menu has closed), so there is no later moment to wait for.
  SetCursorPos(icon.x + 1, icon.y);
  Sleep(100);
  SetCursorPos(icon.x, icon.y);
  SaveScreenshot("screenshots", "qnadmin_tray_menu_without_tip");
  HWND tip = ShownTrayTip();
  EXPECT_EQ(tip, nullptr) << "the tip \"" << TextOf(tip) << "\" shows over the open menu";
  // Nor does a tip window without text stand beside the menu with what it showed before.
  EXPECT_EQ(ShownTrayTip(true), nullptr) << "a tip window stays beside the open menu";
  EXPECT_TRUE(MenuClosesAndTheTipComesBack(manager, &icon)) << "the icon's tip did not come back";
}

// A left click opens the printer menu a double-click time after the press. The pointer that
// has just come onto the icon and clicks there at once, as a person's does, starts the
// shell's tip on its way before the menu opens: the tip stays off the menu all the same.
TEST_F(ManagerTrayTest, TheIconsTipStaysOffThePrinterMenuOfALeftClick) {
  HWND manager = StartManager();
  ASSERT_NE(manager, nullptr) << manager_.Output();
  POINT icon = {};
  HWND tip_window = nullptr;
  ASSERT_TRUE(HoverTrayIcon(&icon, &tip_window))
      << "the shell showed no tip for the manager's icon";
  SetCursorPos(icon.x - 200, icon.y - 300);
  ASSERT_TRUE(WaitUntil([] { return ShownTrayTip(true) == nullptr; }, test::kHungMs, 100))
      << "the tip stayed shown after the pointer left the icon";
  SetCursorPos(icon.x + 1, icon.y);
  Sleep(50);
  SetCursorPos(icon.x, icon.y);
  ASSERT_TRUE(ClickOpensMenu(manager, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP));
  // The rest that began before the click: once the shell has taken it (its tip's delay has
  // run out and it has read the icon's tip anew), no tip window stands beside the menu.
  EXPECT_TRUE(ShellTookTheRest(tip_window)) << "the shell never took the pointer's rest";
  SaveScreenshot("screenshots", "qnadmin_printer_menu_without_tip");
  EXPECT_EQ(ShownTrayTip(true), nullptr) << "a tip window stands beside the printer menu";
  EXPECT_TRUE(MenuClosesAndTheTipComesBack(manager, &icon)) << "the icon's tip did not come back";
}

}  // namespace
}  // namespace zp
