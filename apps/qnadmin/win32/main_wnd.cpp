/*
 * Runs the manager as a minimised frame that stays closed while the session lasts; the user sees
 * only a tray icon. Open creates the window, and WM_CREATE starts a start-up thread that waits for
 * the shell, resets and writes the registry defaults, adds the icon and posts kIconAdded back.
 * Tray notices drive two popup menus: a left press starts a click thread that posts a synthetic
 * single click one double-click time later, and that click opens the printer menu unless a double
 * click came first. A right press opens the main menu. Menu picks return as WM_COMMAND, and
 * WM_COPYDATA answers with a state dump.
 */
#include "apps/qnadmin/win32/main_wnd.h"

#include <shellapi.h>

#include <cstdio>
#include <vector>

#include "apps/qnadmin/portable/manager_rules.h"
#include "apps/qnadmin/win32/admin_resources.h"
#include "apps/qnadmin/win32/manager_settings.h"
#include "apps/qnadmin/win32/program_launch.h"
#include "apps/qnadmin/win32/settings_sheet.h"
#include "apps/ui/win32/com_apartment.h"
#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/resource_text.h"
#include "apps/ui/win32/state_dump.h"

namespace zp::qnadmin {
namespace {

constexpr DWORD kFrameStyle = 0x24C80000;  // minimised, caption, system menu, clip siblings
// The shell is looked for up to 60 times with a pause between looks, so the start-up thread gives
// up and closes the window after 59 pauses, about 59 seconds.
constexpr int kShellLooks = 60;
constexpr DWORD kShellLookPauseMs = 1000;
constexpr UINT kIconAdded = WM_APP + 1;  // the start-up thread added the tray icon

class VersionDialog : public zp::ui::Dialog {
 protected:
  // Only OK and Cancel end the dialog, each with its own ID as the result. ConfirmExit uses the
  // Cancel path to close an open version dialog. Every other message returns FALSE for the default
  // dialog handling.
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM) override {
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
      End(LOWORD(wparam));
      return TRUE;
    }
    return FALSE;
  }
};

// What the start-up thread needs, its own copy: the window may be gone before it ends.
struct StartupWork {
  HWND window;
  HINSTANCE instance;
  int os_type;
};

// A minimised window found again is restored first, because bringing it to the foreground alone
// would leave it as an icon.
void BringForward(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

// The notification area's screen rectangle: the shell's "TrayNotifyWnd". A shell without
// that child (Wine's) gives the tray window's own rectangle, narrowed to the cursor when
// the cursor is on the tray (where the user clicked the icon); without a tray, a point at
// the cursor.
ScreenRect NotificationArea() {
  RECT rect = {};
  POINT cursor = {};
  GetCursorPos(&cursor);
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  HWND area = tray ? FindWindowExA(tray, nullptr, "TrayNotifyWnd", nullptr) : nullptr;
  if (area && GetWindowRect(area, &rect)) return {rect.left, rect.top, rect.right, rect.bottom};
  if (tray && GetWindowRect(tray, &rect)) {
    // This gives a zero-width rectangle at the cursor's x, so AnchorMenu opens the menu at the
    // point that was clicked.
    if (PtInRect(&rect, cursor)) return {cursor.x, rect.top, cursor.x, rect.bottom};
    return {rect.left, rect.top, rect.right, rect.bottom};
  }
  return {cursor.x, cursor.y, cursor.x, cursor.y};
}

}  // namespace

// Releases the LocalAlloc printer buffer that a printer menu may have left behind.
MainWnd::~MainWnd() { FreePrinters(); }

// Create delivers WM_CREATE before it returns, so a true result means the start-up thread is
// already running. When that thread cannot start, WM_CREATE returns -1, Create fails and Open
// returns false.
bool MainWnd::Open() {
  HICON icon = LoadIconA(context_->instance, MAKEINTRESOURCEA(IDI_MANAGER));
  if (!RegisterWindowClass(context_->instance, kManagerClass, icon,
                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)))
    return false;
  return Create(0, kManagerClass, kManagerTitle, kFrameStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, context_->instance) != nullptr;
}

LRESULT MainWnd::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // The engine gets the first pick of every message until the session is ending. After that the
  // engine is bypassed and only this window's own handling runs.
  if (!ending_) {
    int handled = 0;
    int result = context_->table.ZX_RelayMessage(handle(), message, wparam, lparam, &handled);
    if (handled) return result;
  }
  switch (message) {
    case WM_CREATE: {
      HMENU system_menu = GetSystemMenu(handle(), FALSE);
      // With restore, size, maximise and minimise gone from the system menu, and WM_QUERYOPEN
      // refusing, the minimised frame cannot be opened by the user.
      for (UINT item : {SC_RESTORE, SC_SIZE, SC_MAXIMIZE, SC_MINIMIZE})
        DeleteMenu(system_menu, item, MF_BYCOMMAND);
      // The thread gets a heap copy and deletes it itself. When the thread cannot be created the
      // copy is freed here, and -1 aborts the window's creation.
      auto* work = new StartupWork{handle(), context_->instance, context_->os_type};
      startup_thread_ = CreateThread(nullptr, 0, &MainWnd::StartupThread, work, 0, nullptr);
      if (!startup_thread_) delete work;
      return startup_thread_ ? 0 : -1;
    }
    case kTrayNotify:
      return OnTrayNotify(wparam, lparam);
    case kIconAdded:
      // The flag is set on this thread, from the start-up thread's post, so SetTrayTip only ever
      // reads it on the thread that writes it.
      icon_added_ = true;
      return 0;
    case WM_COMMAND:
      if (!ending_) OnCommand(LOWORD(wparam));
      return 0;
    case WM_ENDSESSION:
      DefaultHandling(message, wparam, lparam);
      // ending_ becomes true only when the session really ends (wparam non-zero). From then on
      // commands, tray notices and the engine relay are skipped, and WM_QUERYOPEN lets the window
      // open.
      ending_ = wparam != 0;
      return 0;
    case WM_QUERYOPEN:
      return ending_ ? TRUE : FALSE;
    case WM_COPYDATA:
      return zp::ui::AnswerStateDump(reinterpret_cast<const COPYDATASTRUCT*>(lparam), StateDump())
                 ? TRUE
                 : FALSE;
    // Removes the icon by the same window and ID pair used at NIM_ADD. The start-up thread's
    // handle is only closed, not waited for, and the quit message ends the message loop.
    case WM_DESTROY: {
      FreePrinters();
      if (startup_thread_) {
        CloseHandle(startup_thread_);
        startup_thread_ = nullptr;
      }
      NOTIFYICONDATAA icon = {};
      icon.cbSize = sizeof icon;
      icon.hWnd = handle();
      icon.uID = kTrayIconId;
      Shell_NotifyIconA(NIM_DELETE, &icon);
      icon_added_ = false;
      PostQuitMessage(0);
      return 0;
    }
    default:
      return DefaultHandling(message, wparam, lparam);
  }
}

DWORD WINAPI MainWnd::StartupThread(void* parameter) {
  // Copies the work block before deleting it; everything the thread needs then lives on its own
  // stack.
  StartupWork work = *static_cast<StartupWork*>(parameter);
  delete static_cast<StartupWork*>(parameter);
  // Trace: look 1 fails and pauses, and so on, until look 60, which still finds no tray and closes
  // the window. SendMessageA has the window's own thread handle the close.
  for (int look = 1; !FindWindowA("Shell_TrayWnd", nullptr); ++look) {
    if (look == kShellLooks) {
      SendMessageA(work.window, WM_CLOSE, 0, 0);
      return 0;
    }
    Sleep(kShellLookPauseMs);
  }
  // The reset runs before the defaults are written. Keys it deletes are then found missing,
  // refilled with defaults, and marked as written, which refreshes LastUpdate.
  ResetAfterNewInstall(work.os_type);
  bool written = false;
  {
    // The COM apartment spans only the manager defaults, the one step here that can create the
    // startup shortcut. It ends at the closing brace.
    zp::ui::ComApartment com(zp::ui::ComApartment::Kind::kCom);
    bool printed_message = true;
    written |= WriteManagerDefaults(ManagerProgramPath(), &printed_message);
  }
  AgentSettings agent;
  written |= WriteAgentDefaults(&agent);
  MonitorSettings monitor;
  written |= WriteMonitorDefaults(&monitor);
  // LastUpdate is stamped only when at least one default was actually written.
  if (written) StampLastUpdate(work.os_type);
  // The working directory becomes the installed folder when the machine install key names one.
  if (std::optional<std::string> folder =
          ReadText(HKEY_LOCAL_MACHINE, kInstallKey, "InstalledPath", MAX_PATH))
    SetCurrentDirectoryA(folder->c_str());

  // Adds a 16x16 icon whose notices arrive as kTrayNotify, with the title as its tip; lstrcpynA
  // cuts the title to 63 characters plus the terminator. On success the window learns of the icon
  // through kIconAdded; on failure the window closes.
  NOTIFYICONDATAA icon = {};
  icon.cbSize = sizeof icon;
  icon.hWnd = work.window;
  icon.uID = kTrayIconId;
  icon.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  icon.uCallbackMessage = kTrayNotify;
  icon.hIcon = static_cast<HICON>(
      LoadImageA(work.instance, MAKEINTRESOURCEA(IDI_MANAGER), IMAGE_ICON, 16, 16, 0));
  lstrcpynA(icon.szTip, kManagerTitle, 64);
  if (Shell_NotifyIconA(NIM_ADD, &icon))
    PostMessageA(work.window, kIconAdded, 0, 0);
  else
    PostMessageA(work.window, WM_CLOSE, 0, 0);
  return 0;
}

// Posts the synthetic single click one double-click time after the press. A WM_LBUTTONDBLCLK that
// arrives in between has already set double_clicked_, so this click then only restores the tip.
DWORD WINAPI MainWnd::ClickThread(void* self) {
  Sleep(GetDoubleClickTime());
  PostMessageA(static_cast<MainWnd*>(self)->handle(), kTrayNotify, kTrayIconId, kTraySingleClick);
  return 0;
}

LRESULT MainWnd::OnTrayNotify(WPARAM icon, LPARAM mouse_message) {
  // Notices for another icon ID, or any notice once the session is ending, go to default handling.
  // Pointer moves return before the counters, so tray_notices_ counts only clicks and synthetic
  // clicks.
  if (ending_ || icon != kTrayIconId) return DefaultHandling(kTrayNotify, icon, mouse_message);
  if (mouse_message == WM_MOUSEMOVE) return 0;
  ++tray_notices_;
  if (mouse_message == kTraySingleClick) ++single_clicks_;
  const std::string exit_caption = zp::ui::LoadText(context_->instance, IDS_EXIT_CAPTION);
  // The exit confirmation is found by its caption, the same text ConfirmExit gives its message
  // box. While that box is open, any button press on the icon only brings the box forward.
  HWND confirmation = exit_caption.empty() ? nullptr : FindWindowA(nullptr, exit_caption.c_str());
  if (confirmation) {
    switch (mouse_message) {
      case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
        SetForegroundWindow(confirmation);
        break;
    }
    return 0;
  }
  switch (mouse_message) {
    case kTraySingleClick:
      // The menu is skipped when a double click arrived after the press that started this click.
      // The tip blanked at that press is restored either way.
      if (!double_clicked_) ShowPrinterMenu();
      SetTrayTip(kManagerTitle);
      break;
    case WM_LBUTTONDOWN: {
      double_clicked_ = false;
      // The printer menu opens a double-click time after the press; the shell's tip, due
      // from the pointer's arrival on the icon, would come up in between and stay beside
      // the menu (Wine's tip window keeps its picture when its text is emptied later): the
      // icon has no tip from the press on, until the single click has been handled.
      SetTrayTip("");
      // The click thread receives this window and its handle is closed at once, so it runs
      // detached.
      HANDLE thread = CreateThread(nullptr, 0, &MainWnd::ClickThread, this, 0, nullptr);
      if (thread) CloseHandle(thread);
      break;
    }
    case WM_LBUTTONDBLCLK:
      // The flag suppresses the menu of the single click still pending from the first press. The
      // next press clears it.
      double_clicked_ = true;
      ShowOrStartPrinterList(zp::ui::LoadText(context_->instance, IDS_PRINTER_LIST_PROGRAM));
      break;
    case WM_RBUTTONDOWN:
      ShowMainMenu();
      break;
  }
  return 0;
}

// Menu entries whose string resource is empty are left out, and Exit gets a separator above it. A
// menu with no items is never tracked. Picks arrive later as WM_COMMAND, so the menu can be
// destroyed once tracking returns.
void MainWnd::ShowMainMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  int items = 0;
  const struct {
    UINT text;
    UINT command;
  } entries[] = {{IDS_MENU_SETTINGS, ID_MANAGER_SETTINGS},
                 {IDS_MENU_HELP, ID_MANAGER_HELP},
                 {IDS_MENU_VERSION, ID_MANAGER_VERSION}};
  for (const auto& entry : entries) {
    std::string text = zp::ui::LoadText(context_->instance, entry.text);
    if (text.empty()) continue;
    AppendMenuA(menu, MF_STRING, entry.command, text.c_str());
    ++items;
  }
  std::string exit_text = zp::ui::LoadText(context_->instance, IDS_MENU_EXIT);
  if (!exit_text.empty()) {
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, ID_MANAGER_EXIT, exit_text.c_str());
    ++items;
  }
  if (items > 0) TrackTrayMenu(menu);
  DestroyMenu(menu);
}

void MainWnd::FreePrinters() {
  // The count is zeroed along with the buffer, so OnCommand ignores printer commands left over
  // from an older menu.
  if (printers_) LocalFree(printers_);
  printers_ = nullptr;
  printer_count_ = 0;
}

// Lists the printer-list entry followed by the printers as "&1 name", "&2 name" and so on, with
// the digit as the mnemonic. ZX_EnumPrinters is called twice: once with no buffer to learn the
// size, then into a zeroed LocalAlloc block. The block outlives the menu because OnCommand looks
// up the picked printer in it.
void MainWnd::ShowPrinterMenu() {
  std::string list_text = zp::ui::LoadText(context_->instance, IDS_MENU_PRINTER_LIST);
  if (!FindWindowA("Shell_TrayWnd", nullptr) || list_text.empty()) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuA(menu, MF_STRING, ID_PRINTER_LIST, list_text.c_str());
  FreePrinters();
  DWORD needed = 0, count = 0;
  context_->table.ZX_EnumPrinters(1, nullptr, 0, &needed, &count);
  if (needed > 0) printers_ = static_cast<BYTE*>(LocalAlloc(LPTR, needed));
  if (printers_ &&
      context_->table.ZX_EnumPrinters(1, printers_, needed, &needed, &count) >= 0 && count > 0) {
    printer_count_ = count;
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    const ScreenRect area = NotificationArea();
    // Columns follow the menu item height and the space beside the notification area. With the
    // test's figures, 100 items of 19 pixels in 748 pixels break at indexes 40 and 81, giving
    // three columns.
    const std::vector<bool> breaks = MenuColumnBreaks(
        static_cast<int32_t>(count), GetSystemMetrics(SM_CYMENUSIZE),
        AvailableMenuHeight(GetSystemMetrics(SM_CYSCREEN), area));
    const auto* records = reinterpret_cast<const ZX_PRINTER_INFO_1*>(printers_);
    for (DWORD i = 0; i < count; ++i) {
      char text[300];
      std::snprintf(text, sizeof text, "&%lu %s", static_cast<unsigned long>(i + 1),
                    records[i].printer_name ? records[i].printer_name : "");
      AppendMenuA(menu, MF_STRING | (breaks[i] ? MF_MENUBARBREAK : 0), ID_FIRST_PRINTER + i,
                  text);
    }
  } else {
    // When the count or the enumeration fails, the menu keeps only the printer-list entry, and the
    // count stays 0.
    FreePrinters();
  }
  TrackTrayMenu(menu);
  DestroyMenu(menu);
}

void MainWnd::TrackTrayMenu(HMENU menu) {
  const MenuAnchor anchor = AnchorMenu(GetSystemMetrics(SM_CXSCREEN),
                                       GetSystemMetrics(SM_CYSCREEN), NotificationArea());
  const UINT flags = (anchor.align_right ? TPM_RIGHTALIGN : TPM_LEFTALIGN) |
                     (anchor.align_bottom ? TPM_BOTTOMALIGN : TPM_TOPALIGN) | TPM_RIGHTBUTTON;
  // The menu's description is recorded before tracking, so a state dump taken while the menu is
  // open shows it.
  last_menu_.clear();
  zp::ui::DescribeMenu(menu, 0, &last_menu_);
  // The window is made foreground before tracking, and a message is posted after it. Without these
  // two steps, a tray popup is known not to close when the user clicks elsewhere.
  SetForegroundWindow(handle());
  // The shell keeps showing the icon's tip while the pointer rests on the icon, over the menu
  // that opens beside it (on its last item): the icon has no tip while its menu is open.
  SetTrayTip("");
  // open_menu_ is non-null only while the modal TrackPopupMenu call runs.
  open_menu_ = menu;
  TrackPopupMenu(menu, flags, anchor.x, anchor.y, 0, handle(), nullptr);
  open_menu_ = nullptr;
  SetTrayTip(kManagerTitle);
  PostMessageA(handle(), WM_USER, 0, 0);
  SetForegroundWindow(handle());
}

void MainWnd::SetTrayTip(const char* tip) {
  // Until the start-up thread has reported the icon there is nothing to modify, so this call does
  // nothing.
  if (!icon_added_) return;
  NOTIFYICONDATAA icon = {};
  icon.cbSize = sizeof icon;
  icon.hWnd = handle();
  icon.uID = kTrayIconId;
  icon.uFlags = NIF_TIP;
  lstrcpynA(icon.szTip, tip, 64);
  Shell_NotifyIconA(NIM_MODIFY, &icon);
}

void MainWnd::OnCommand(UINT command) {
  switch (command) {
    case ID_MANAGER_EXIT:
      ConfirmExit();
      break;
    case ID_MANAGER_SETTINGS:
      OpenSettings();
      break;
    case ID_MANAGER_HELP:
    case ID_FRAMEWORK_HELP: {
      WinHelpA(handle(), ManagerHelpFile().c_str(), HELP_FINDER, 0);
      break;
    }
    case ID_MANAGER_VERSION:
      OpenVersion();
      break;
    case ID_PRINTER_LIST:
      ShowOrStartPrinterList(zp::ui::LoadText(context_->instance, IDS_PRINTER_LIST_PROGRAM));
      break;
    default:
      // Command IDs map back to record indexes. For example, ID_FIRST_PRINTER + 2 with 3 printers
      // reads record 2, the item shown as "&3". The >= check comes first so the unsigned
      // difference cannot wrap.
      if (command >= ID_FIRST_PRINTER && command - ID_FIRST_PRINTER < printer_count_) {
        const auto* records = reinterpret_cast<const ZX_PRINTER_INFO_1*>(printers_);
        const char* name = records[command - ID_FIRST_PRINTER].printer_name;
        if (name && name[0])
          ShowOrStartStatusMonitor(
              zp::ui::LoadText(context_->instance, IDS_STATUS_MONITOR_PROGRAM), name);
      }
      break;
  }
}

void MainWnd::ConfirmExit() {
  // A confirmation that is already open is only brought forward, so at most one can be found by
  // its caption.
  const std::string caption = zp::ui::LoadText(context_->instance, IDS_EXIT_CAPTION);
  if (HWND open = FindWindowA(nullptr, caption.c_str())) {
    BringForward(open);
    return;
  }
  const std::string question = zp::ui::LoadText(context_->instance, IDS_EXIT_QUESTION);
  // MB_DEFBUTTON2 makes No the default button, so pressing Enter keeps the manager running.
  if (MessageBoxA(handle(), question.c_str(), caption.c_str(),
                  MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
    return;
  // An open settings sheet and version dialog get Cancel so their modal loops end. WM_CLOSE is
  // posted rather than sent, so the window closes after those nested loops and this handler have
  // returned.
  if (settings_ && settings_->Window()) SendMessageA(settings_->Window(), WM_COMMAND, IDCANCEL, 0);
  if (version_dialog_) SendMessageA(version_dialog_, WM_COMMAND, IDCANCEL, 0);
  PostMessageA(handle(), WM_CLOSE, 0, 0);
}

// The sheet lives on this stack frame during its modal Run. settings_ points to it only for that
// time, so a second request brings it forward and ConfirmExit can cancel it.
void MainWnd::OpenSettings() {
  if (settings_) {
    if (HWND sheet = settings_->Window()) BringForward(sheet);
    return;
  }
  SettingsSheet sheet(context_);
  settings_ = &sheet;
  sheet.Run(handle());
  settings_ = nullptr;
}

void MainWnd::OpenVersion() {
  if (version_dialog_) {
    BringForward(version_dialog_);
    return;
  }
  // The dialog writes its handle into version_dialog_ when it initialises, and the slot is cleared
  // after RunModal returns, so the slot holds a handle only while the dialog is up.
  struct Tracked : VersionDialog {
    HWND* slot;
    explicit Tracked(HWND* s) : slot(s) {}
    BOOL OnInitDialog() override {
      *slot = handle();
      return TRUE;
    }
  } dialog(&version_dialog_);
  dialog.RunModal(context_->instance, IDD_VERSION, handle());
  version_dialog_ = nullptr;
}

// One line for the icon, one for the menu, one for the counters, and then the last menu's
// description as DescribeMenu wrote it.
std::string MainWnd::StateDump() const {
  std::string text = std::string("icon ") + (icon_added_ ? "added" : "absent") + "\n";
  text += std::string("menu ") + (open_menu_ ? "open" : "closed") + "\n";
  text += "notices " + std::to_string(tray_notices_) + " single clicks " +
          std::to_string(single_clicks_) + "\n";
  text += last_menu_;
  return text;
}

}  // namespace zp::qnadmin
