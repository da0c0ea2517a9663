/*
 * Builds the manager's modal settings sheet from three pages, each filling its controls from the
 * registry and shortcut state in OnInitDialog and writing them back in OnApply, which ends with
 * StampLastUpdate. The options page keeps the Startup shortcut and a printed-message flag, and its
 * button removes a per-user key under kModelCheckKey. The service page edits agent values in
 * HKEY_LOCAL_MACHINE, goes read-only when ModuleAdmin is off, and on Windows 95 starts or stops
 * the agent program by polling for its window. The monitor page stores the first page to show and
 * three on/off flags. SettingsSheet owns the pages so they live through Run, and Window recovers
 * the sheet from any page handle.
 */
#include "apps/qnadmin/win32/settings_sheet.h"

#include <commctrl.h>

#include <cstdio>

#include "apps/qnadmin/portable/manager_rules.h"
#include "apps/qnadmin/win32/admin_resources.h"
#include "apps/qnadmin/win32/manager_settings.h"
#include "apps/qnadmin/win32/program_launch.h"
#include "apps/qnadmin/win32/startup_shortcuts.h"
#include "apps/ui/win32/resource_text.h"

namespace zp::qnadmin {
namespace {

// Topic passed with HELP_CONTEXT when the sheet's Help button is used.
constexpr DWORD kSheetHelpContext = 0x806C0009;
// Start and stop look for the agent up to 60 times, 1000 ms apart, so they give up after about 60
// s.
constexpr int kAgentLooks = 60;
constexpr DWORD kAgentLookPauseMs = 1000;
// Once the agent's state has changed, the page waits this long more before showing it.
constexpr DWORD kAgentSettleMs = 5000;

// The wait cursor for as long as the object lives, the arrow afterwards.
struct WaitCursor {
  WaitCursor() { SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }
  ~WaitCursor() { SetCursor(LoadCursorA(nullptr, IDC_ARROW)); }
};

}  // namespace

// Options page.

BOOL CProp1Dlg::OnInitDialog() {
  // Starts true so the box shows checked if WriteManagerDefaults leaves the value alone.
  bool printed_message = true;
  WriteManagerDefaults(ManagerProgramPath(), &printed_message);
  // Checked when any Startup shortcut targets the manager, whatever its file name.
  SetChecked(IDC_AUTO_START, FindStartupShortcut(ManagerProgramPath()));
  SetChecked(IDC_PRINTED_MESSAGE, printed_message);
  return TRUE;
}

void CProp1Dlg::OnApply() {
  // Creating is skipped when a shortcut to the program exists, and unchecking deletes every such
  // shortcut; both results are ignored here.
  if (IsChecked(IDC_AUTO_START))
    CreateStartupShortcut(ManagerProgramPath(), kStartupShortcutName);
  else
    DeleteStartupShortcuts(ManagerProgramPath());
  WriteText(HKEY_CURRENT_USER, kMonitorKey, "PrintedMsg", OnOff(IsChecked(IDC_PRINTED_MESSAGE)));
  StampLastUpdate(context_->os_type);
}

INT_PTR CProp1Dlg::HandlePageMessage(UINT message, WPARAM wparam, LPARAM) {
  // Any other message returns FALSE.
  if (message != WM_COMMAND || LOWORD(wparam) != IDC_RESET_MODEL_CHECK ||
      HIWORD(wparam) != BN_CLICKED)
    return FALSE;
  char user[129] = "";
  // length carries the buffer size in and the written length out.
  DWORD length = sizeof user;
  bool named = GetUserNameA(user, &length) != FALSE;
  // With nobody logged on, the key of the "Guest" user is the one removed.
  if (!named && GetLastError() == ERROR_NOT_LOGGED_ON) {
    lstrcpyA(user, "Guest");
    named = true;
  }
  // An empty or unread name deletes nothing.
  if (named && user[0]) DeleteKeyTree(HKEY_LOCAL_MACHINE, kModelCheckKey, user);
  SetFocus(Item(IDC_RESET_MODEL_CHECK));
  return TRUE;
}

// Service page.

BOOL CProp2Dlg::OnInitDialog() {
  // Only on Windows 95 is the agent a program this page controls; elsewhere a fixed text shows and
  // the start/stop button is hidden.
  if (context_->os_type == kWindows95) {
    ShowAgentState(Agent95Running());
  } else {
    SetItemText(IDC_AGENT_STATE, zp::ui::LoadText(context_->instance, IDS_AGENT_NT_STATE));
    ShowWindow(Item(IDC_AGENT_BUTTON), SW_HIDE);
  }
  AgentSettings agent;
  WriteAgentDefaults(&agent);
  // Without ModuleAdmin every control with an ID from IDC_TRAP through IDC_DEVICE_CHECK_NOTE2 is
  // disabled, and locked_ makes OnApply write nothing.
  if (!ReadOn(HKEY_LOCAL_MACHINE, kInstallKey, "ModuleAdmin")) {
    for (int id = IDC_TRAP; id <= IDC_DEVICE_CHECK_NOTE2; ++id) EnableWindow(Item(id), FALSE);
    locked_ = true;
    return TRUE;
  }
  SetChecked(IDC_TRAP, agent.trap != 0);
  HWND track = Item(IDC_POLLING_LEVEL);
  // Positions run 1 to 5; TrackPositionOfLevel and LevelOfTrackPosition convert between stored
  // level and position, so OnApply reverses what is done here.
  SendMessageA(track, TBM_SETRANGE, TRUE, MAKELPARAM(1, 5));
  SendMessageA(track, TBM_SETPAGESIZE, 0, 1);
  SendMessageA(track, TBM_SETPOS, TRUE, TrackPositionOfLevel(agent.polling_level));
  SetChecked(IDC_DEVICE_CHECK, agent.device_check != 0);
  return TRUE;
}

void CProp2Dlg::OnApply() {
  // locked_ is set only by OnInitDialog.
  if (locked_) return;
  WriteDword(HKEY_LOCAL_MACHINE, kAgentKey, "Trap", IsChecked(IDC_TRAP) ? 1 : 0);
  const int position = static_cast<int>(SendMessageA(Item(IDC_POLLING_LEVEL), TBM_GETPOS, 0, 0));
  WriteDword(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel", LevelOfTrackPosition(position));
  WriteDword(HKEY_LOCAL_MACHINE, kAgentKey, "DeviceChk", IsChecked(IDC_DEVICE_CHECK) ? 1 : 0);
  StampLastUpdate(context_->os_type);
}

INT_PTR CProp2Dlg::HandlePageMessage(UINT message, WPARAM wparam, LPARAM) {
  if (message != WM_COMMAND || LOWORD(wparam) != IDC_AGENT_BUTTON || HIWORD(wparam) != BN_CLICKED)
    return FALSE;
  {
    // The wait cursor ends with this block, before focus returns to the button.
    WaitCursor wait;
    // The button's own text picks the action, so ShowAgentState must keep it in step with the
    // agent's state.
    if (ItemText(IDC_AGENT_BUTTON) ==
        zp::ui::LoadText(context_->instance, IDS_AGENT_BUTTON_START))
      StartAgent95();
    else
      StopAgent95();
  }
  SetFocus(Item(IDC_AGENT_BUTTON));
  return TRUE;
}

void CProp2Dlg::ShowAgentState(bool running) {
  SetItemText(IDC_AGENT_STATE, zp::ui::LoadText(context_->instance, running
                                                                       ? IDS_AGENT_STATE_RUNNING
                                                                       : IDS_AGENT_STATE_STOPPED));
  SetItemText(IDC_AGENT_BUTTON, zp::ui::LoadText(context_->instance, running
                                                                        ? IDS_AGENT_BUTTON_STOP
                                                                        : IDS_AGENT_BUTTON_START));
}

// The text resource is a printf format that gets the error as an int; output longer than 1023
// characters is cut.
int CProp2Dlg::AgentBox(UINT text_id, DWORD error) {
  char text[1024];
  std::snprintf(text, sizeof text, zp::ui::LoadText(context_->instance, text_id).c_str(),
                static_cast<int>(error));
  return MessageBoxA(handle(), text, zp::ui::LoadText(context_->instance, IDS_AGENT_CAPTION).c_str(),
                     MB_ICONEXCLAMATION);
}

void CProp2Dlg::StartAgent95() {
  // A running agent is reported and the texts corrected instead of starting a second copy.
  if (Agent95Running()) {
    AgentBox(IDS_AGENT_RUNNING_ALREADY, 0);
    ShowAgentState(true);
    return;
  }
  PROCESS_INFORMATION process = {};
  const std::string path = SuiteProgramPath(kAgent95Program);
  // Quotes keep a path with spaces as one program name on the command line.
  if (!RunProgram("\"" + path + "\"", SW_SHOWNORMAL, &process)) {
    AgentBox(IDS_AGENT_START_FAILED, GetLastError());
    return;
  }
  // Ends when the agent is found, showing it running after kAgentSettleMs, or when the started
  // process has exited; after 60 looks with neither, the texts stay.
  for (int look = 0; look < kAgentLooks; ++look) {
    if (Agent95Running()) {
      Sleep(kAgentSettleMs);
      ShowAgentState(true);
      break;
    }
    // The started process has ended before its window came: the page keeps its texts.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    Sleep(kAgentLookPauseMs);
  }
  CloseHandle(process.hProcess);
}

void CProp2Dlg::StopAgent95() {
  // The agent is found by its window class; no window counts as already stopped.
  HWND agent = FindWindowA(kAgent95Class, nullptr);
  if (!agent) {
    AgentBox(IDS_AGENT_STOPPED_ALREADY, 0);
    ShowAgentState(false);
    return;
  }
  // Cleared so the error reported for a nonzero WM_CLOSE result is the one set while it was
  // handled.
  SetLastError(0);
  if (SendMessageA(agent, WM_CLOSE, 0, 0) != 0) {
    AgentBox(IDS_AGENT_STOP_FAILED, GetLastError());
    return;
  }
  // After 60 looks with the window still there, the texts keep showing it running.
  for (int look = 0; look < kAgentLooks; ++look) {
    if (!Agent95Running()) {
      Sleep(kAgentSettleMs);
      ShowAgentState(false);
      return;
    }
    Sleep(kAgentLookPauseMs);
  }
}

// Status monitor page.

BOOL CProp3Dlg::OnInitDialog() {
  MonitorSettings monitor;
  WriteMonitorDefaults(&monitor);
  // disp_page selects one of the radio buttons from IDC_PAGE_STATUS onward; a stored value above 3
  // is reset to 0 both in the registry and on the page.
  if (monitor.disp_page > 3) {
    WriteDword(HKEY_CURRENT_USER, kMonitorKey, "DispPage", 0);
    StampLastUpdate(context_->os_type);
    monitor.disp_page = 0;
  }
  SetChecked(IDC_PAGE_STATUS + static_cast<int>(monitor.disp_page), true);
  SetChecked(IDC_PRINTING_RUN, monitor.printing_run);
  SetChecked(IDC_MINIMIZE, monitor.minimize);
  SetChecked(IDC_ERROR_POPUP, monitor.error_popup);
  return TRUE;
}

void CProp3Dlg::OnApply() {
  DWORD page = 0;
  // The offset of the first checked button is stored, e.g. the third button gives 2; none checked
  // stores 0.
  for (int id = IDC_PAGE_STATUS; id <= IDC_PAGE_PORT; ++id) {
    if (IsChecked(id)) {
      page = static_cast<DWORD>(id - IDC_PAGE_STATUS);
      break;
    }
  }
  WriteDword(HKEY_CURRENT_USER, kMonitorKey, "DispPage", page);
  WriteText(HKEY_CURRENT_USER, kMonitorKey, "PrintingRun", OnOff(IsChecked(IDC_PRINTING_RUN)));
  WriteText(HKEY_CURRENT_USER, kMonitorKey, "Minimize", OnOff(IsChecked(IDC_MINIMIZE)));
  WriteText(HKEY_CURRENT_USER, kMonitorKey, "ErrorPopup", OnOff(IsChecked(IDC_ERROR_POPUP)));
  StampLastUpdate(context_->os_type);
}

// The sheet.

SettingsSheet::SettingsSheet(ManagerContext* context)
    : context_(context), options_(context), service_(context), monitor_(context) {}

void SettingsSheet::Run(HWND owner) {
  zp::ui::ModalPropertySheet sheet;
  // The first page added is the one selected when the sheet opens.
  sheet.AddPage(&options_, IDD_OPTIONS_PAGE);
  sheet.AddPage(&service_, IDD_SERVICE_PAGE);
  sheet.AddPage(&monitor_, IDD_MONITOR_PAGE);
  sheet.SetHelp([owner] {
    WinHelpA(owner, ManagerHelpFile().c_str(), HELP_CONTEXT, kSheetHelpContext);
  });
  sheet.Run(context_->instance, owner, zp::ui::LoadText(context_->instance, IDS_SHEET_CAPTION), 0);
}

HWND SettingsSheet::Window() const {
  // A page's parent is the sheet; before the pages exist or after they close all handles are null.
  for (HWND page : {options_.handle(), service_.handle(), monitor_.handle()})
    if (page) return GetParent(page);
  return nullptr;
}

}  // namespace zp::qnadmin
