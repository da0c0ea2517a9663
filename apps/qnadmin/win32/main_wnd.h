// CMainWnd: the manager's hidden frame window "Zerapath Manager". Every message goes first
// to the manager engine (ZX_RelayMessage); what the engine leaves is the window's own: the
// tray icon and its two menus, the commands, the settings sheet and the version dialog, the
// end of the session.
//
// Threads: the window, its menus and dialogs and the engine run on the user-interface
// thread. The start-up thread waits for the shell, writes the settings' defaults and adds
// the tray icon; the click thread posts the delayed single click. Both only post or send
// messages to the window; they share no lock with it.
#pragma once

#include <windows.h>

#include <string>

#include "apps/qnadmin/win32/manager_context.h"
#include "apps/ui/win32/window.h"

namespace zp::qnadmin {

inline constexpr UINT kTrayNotify = 0x700;       // the tray icon's callback message
inline constexpr LPARAM kTraySingleClick = 0x701;  // posted by the click thread
inline constexpr UINT kTrayIconId = 100;
inline constexpr char kManagerTitle[] = "Zerapath Manager";
inline constexpr char kManagerClass[] = "ZerapathManagerFrame";

class SettingsSheet;

class MainWnd : public zp::ui::Window {
 public:
  explicit MainWnd(ManagerContext* context) : context_(context) {}
  ~MainWnd() override;

  // Creates the hidden window (never shown); false when it cannot be created.
  bool Open();

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  static DWORD WINAPI StartupThread(void* self);
  static DWORD WINAPI ClickThread(void* self);

  LRESULT OnTrayNotify(WPARAM icon, LPARAM mouse_message);
  void OnCommand(UINT command);
  void ShowMainMenu();
  void ShowPrinterMenu();
  void TrackTrayMenu(HMENU menu);
  // Changes the tray icon's tip text (once the icon is there).
  void SetTrayTip(const char* tip);
  void ConfirmExit();
  void OpenSettings();
  void OpenVersion();
  void FreePrinters();
  std::string StateDump() const;

  ManagerContext* context_;
  bool ending_ = false;
  bool double_clicked_ = false;
  HANDLE startup_thread_ = nullptr;
  bool icon_added_ = false;
  BYTE* printers_ = nullptr;  // the last ZX_EnumPrinters level 1, from LocalAlloc
  DWORD printer_count_ = 0;
  SettingsSheet* settings_ = nullptr;
  HWND version_dialog_ = nullptr;
  HMENU open_menu_ = nullptr;  // the tray menu being tracked, for the state dump
  std::string last_menu_;      // how the last tray menu looked
  // The icon's notices taken, its single clicks among them, for the state dump: a test sees
  // from them that a notice it waits for the outcome of has been handled.
  unsigned tray_notices_ = 0;
  unsigned single_clicks_ = 0;
};

}  // namespace zp::qnadmin
