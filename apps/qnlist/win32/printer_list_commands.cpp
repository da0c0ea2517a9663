// The printer list view's commands: which are enabled, the menu's checks, pause, resume
// and purge, the driver's properties, refresh, the view-mode commands and the popup menu
// of the right button. Starting status monitors is in printer_list_monitors.cpp.
#include "apps/qnlist/win32/printer_list_view.h"

#include <ctime>

#include "apps/qnlist/win32/printer_list_view_texts.h"
#include "apps/ui/win32/resource_text.h"
#include "contracts/portable/status_codes.h"
#include "platform/spooler/win32/spooler_seam.h"

namespace zp::qnlist {

// Printer commands need at least one selected item, auto-arrange applies only in the two icon
// views, and every other command is enabled.
bool PrinterListView::CommandEnabled(int command) const {
  switch (command) {
    case ID_PRINTER_PAUSE:
    case ID_PRINTER_RESUME:
    case ID_PRINTER_PURGE:
    case ID_START_MONITOR:
    case ID_PRINTER_PROPERTIES:
      return SendMessageA(list_, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    case ID_AUTO_ARRANGE:
      return IconView();
  }
  return true;
}

void PrinterListView::UpdateMenu(HMENU menu) const {
  for (int command : {ID_PRINTER_PAUSE, ID_PRINTER_RESUME, ID_PRINTER_PURGE, ID_START_MONITOR,
                      ID_PRINTER_PROPERTIES, ID_AUTO_ARRANGE})
    EnableMenuItem(menu, command, MF_BYCOMMAND | (CommandEnabled(command) ? MF_ENABLED : MF_GRAYED));
  // ViewMode() is the list's LVS_ view value (0 icon, 1 report, 2 small icon, 3 list), added to
  // ID_VIEW_LARGE_ICONS to pick the checked radio item; OnCommand maps back the same way.
  CheckMenuRadioItem(menu, ID_VIEW_LARGE_ICONS, ID_VIEW_LIST, ID_VIEW_LARGE_ICONS + ViewMode(),
                     MF_BYCOMMAND);
  CheckMenuItem(menu, ID_AUTO_ARRANGE, MF_BYCOMMAND | (AutoArrange() ? MF_CHECKED : MF_UNCHECKED));
}

// Returns false for commands it does not handle, leaving them to the caller.
bool PrinterListView::OnCommand(int command) {
  switch (command) {
    // 1, 2 and 3 serve both as the PrinterCommand kind and as the command number handed to
    // ZX_SetPrinter.
    case ID_PRINTER_PAUSE: ControlPrinters(1); return true;
    case ID_PRINTER_RESUME: ControlPrinters(2); return true;
    case ID_PRINTER_PURGE: ControlPrinters(3); return true;
    case ID_START_MONITOR: StartMonitors(); return true;
    case ID_PRINTER_PROPERTIES: ShowProperties(); return true;
    case ID_REFRESH: Refresh(); return true;
    case ID_VIEW_LARGE_ICONS:
    case ID_VIEW_REPORT:
    case ID_VIEW_SMALL_ICONS:
    case ID_VIEW_LIST:
      SetViewMode(command - ID_VIEW_LARGE_ICONS);
      return true;
    case ID_ARRANGE_ICONS:
      // Outside the report view sorting goes back to the first column, in the report view the
      // chosen column stays; either way it becomes ascending.
      if (ViewMode() != LVS_REPORT) settings_.sort_column = 0;
      settings_.descending = false;
      Sort();
      return true;
    case ID_AUTO_ARRANGE: {
      LONG style = GetWindowLongA(list_, GWL_STYLE);
      Restyle(style ^ LVS_AUTOARRANGE);
      // style holds the value before the toggle, so Sort runs only when automatic arrangement is
      // being switched on.
      if (!(style & LVS_AUTOARRANGE)) Sort();
      return true;
    }
    case ID_HELP_CONTENTS:
      WinHelpA(frame_, "QNlist.hlp", HELP_CONTENTS, 0);
      return true;
  }
  return false;
}

void PrinterListView::ShowErrorText(UINT format_id, int code) {
  char error[1548] = "";
  // Without ZX_MakeErrorString, or when it gives no text for the code, no box is shown at all.
  if (!zx_.ZX_MakeErrorString || zx_.ZX_MakeErrorString(code, error, sizeof error) <= 0 ||
      !error[0])
    return;
  boxes_->ShowText(Format(zp::ui::LoadText(instance_, format_id), error),
                   zp::ui::LoadText(instance_, IDS_CAPTION), MB_ICONHAND);
}

void PrinterListView::ControlPrinters(int command) {
  if (!zx_.ZX_GetStatus || !zx_.ZX_SetPrinter) return;
  const auto kind = static_cast<PrinterCommand>(command);
  for (const std::string& printer : SelectedPrinters()) {
    DWORD flags = 0, code = 0;
    // Printers whose status cannot be read, or for which CommandApplies refuses the command, are
    // skipped without a message; each failing ZX_SetPrinter shows its own box.
    if (zx_.ZX_GetStatus(printer.c_str(), &flags, &code) < 0) continue;
    if (!CommandApplies(kind, flags)) continue;
    int result = zx_.ZX_SetPrinter(printer.c_str(), static_cast<DWORD>(command));
    if (result < 0)
      boxes_->ShowById(static_cast<UINT>(SetPrinterErrorTextId(result, kind)), IDS_CAPTION,
                       MB_ICONHAND);
  }
}

void PrinterListView::ShowProperties() {
  for (const std::string& printer : SelectedPrinters()) {
    HANDLE handle = nullptr;
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    BOOL shown = FALSE;
    const zp::SpoolerFunctions& spooler = zp::Spooler();
    // Cleared first so that a failure which sets no error code shows no box.
    SetLastError(0);
    if (spooler.OpenPrinterA(const_cast<char*>(printer.c_str()), &handle, &defaults)) {
      shown = spooler.PrinterProperties(list_, handle) == TRUE;
      // Saved around ClosePrinter so that closing cannot replace the error left by
      // PrinterProperties.
      const DWORD error = GetLastError();
      spooler.ClosePrinter(handle);
      SetLastError(error);
    }
    if (shown) continue;
    const DWORD error = GetLastError();
    // The Windows error is negated to take the form of the negative results the ZX_ functions
    // give.
    if (error != 0) ShowErrorText(IDS_PROPERTIES_FAILED, -static_cast<int>(error));
  }
}

void PrinterListView::Refresh() {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  // RefreshAllowed decides from the last rebuild's time and now; last_rebuild_ moves only when a
  // rebuild actually runs.
  if (!RefreshAllowed(last_rebuild_, now)) return;
  UpdateList(std::string(), 0);
  last_rebuild_ = now;
}

void PrinterListView::OnRightButton(WPARAM wparam, LPARAM lparam) {
  // A pending icon drag is ended without dropping before any menu appears.
  if (drag_item_ >= 0) EndIconDrag(false);
  CallList(WM_RBUTTONDOWN, wparam, lparam);
  LVHITTESTINFO hit = {};
  // Client coordinates are signed 16-bit values, so the casts through short keep negative
  // positions.
  hit.pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  const int item = static_cast<int>(SendMessageA(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  POINT screen = hit.pt;
  ClientToScreen(list_, &screen);
  if (item >= 0 && (hit.flags & LVHT_ONITEM)) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    DWORD flags = 0, code = 0;
    // No menu appears unless the item's status is read with a zero result.
    if (!record || !zx_.ZX_GetStatus ||
        zx_.ZX_GetStatus(Text(record->printer_name).c_str(), &flags, &code) != 0)
      return;
    HMENU menu = CreatePopupMenu();
    struct Entry {
      int command;
      const char* suffix;
    };
    // The first entry toggles: a paused printer offers Resume with &R, any other Pause with &A;
    // the zero entry becomes a separator.
    const Entry entries[] = {{(flags & kStatusPaused) ? ID_PRINTER_RESUME : ID_PRINTER_PAUSE,
                              (flags & kStatusPaused) ? "(&R)" : "(&A)"},
                             {ID_PRINTER_PURGE, "(&U)"},
                             {0, nullptr},
                             {ID_START_MONITOR, "(&E)..."},
                             {ID_PRINTER_PROPERTIES, "(&P)..."}};
    for (const Entry& entry : entries) {
      if (!entry.command) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      std::string text = zp::ui::LoadText(instance_, static_cast<UINT>(entry.command));
      // Each entry's text is its command's string resource up to the first newline, plus the
      // accelerator suffix.
      text = text.substr(0, text.find('\n')) + entry.suffix;
      AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(entry.command), text.c_str());
    }
    // TPM_RETURNCMD brings the choice back here to run through OnCommand instead of posting it to
    // the list.
    const int chosen = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0,
                                      list_, nullptr);
    DestroyMenu(menu);
    if (chosen) OnCommand(chosen);
    return;
  }
  // Away from an item the view menu from the resources is shown, with UpdateMenu setting its
  // checks and greyed items, and its commands go to the frame as WM_COMMAND.
  HMENU menu = LoadMenuA(instance_, MAKEINTRESOURCEA(IDR_LIST_VIEW_MENU));
  if (!menu) return;
  HMENU popup = GetSubMenu(menu, 0);
  UpdateMenu(popup);
  TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, frame_, nullptr);
  // Destroying the loaded menu also destroys its popup.
  DestroyMenu(menu);
}

}  // namespace zp::qnlist
