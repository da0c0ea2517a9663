/*
 * Builds and runs the printer list's main window. Open restores the stored position and creates
 * the window, WM_CREATE builds the toolbars, status bar and list view, and HandleMessage routes
 * messages first to the bars and then to the view. Bar visibility and placement are written on
 * close, at session end and on maximize. A test-only WM_COPYDATA request becomes a file drop,
 * posted back to this window so that it runs after the sender is answered.
 */
#include "apps/qnlist/win32/list_frame.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "apps/qnlist/win32/list_resources.h"
#include "apps/qnlist/win32/list_settings.h"
#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/resource_text.h"
#include "apps/ui/win32/state_dump.h"

namespace zp::qnlist {
namespace {

constexpr char kFrameClass[] = "ZpPrinterListFrame";
constexpr int kListId = 0xE900;
// The bars in the order their shown flags are stored: the toolbars, then the status bar.
constexpr int kBarIds[] = {ID_PRINTER_TOOLBAR, ID_VIEW_TOOLBAR, ID_OPTIONS_TOOLBAR,
                           ID_HELP_TOOLBAR, ID_STATUS_BAR};
// Toolbar buttons that follow the selection.
constexpr int kSelectionCommands[] = {ID_PRINTER_PAUSE, ID_PRINTER_RESUME, ID_PRINTER_PURGE,
                                      ID_START_MONITOR, ID_PRINTER_PROPERTIES};

using TestDrop = std::pair<POINT, std::vector<std::string>>;

}  // namespace

// view_ gets the address of boxes_, so the view's message boxes go through the same object the
// frame uses.
ListFrame::ListFrame(HINSTANCE instance)
    : instance_(instance), boxes_(instance), view_(instance, &boxes_) {}

bool ListFrame::Open() {
  if (!RegisterWindowClass(instance_, kFrameClass,
                           LoadIconA(instance_, MAKEINTRESOURCEA(IDR_LIST_FRAME)), nullptr))
    return false;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  StoredRect stored = {};
  if (ReadWindowPos(&stored)) {
    // The stored rectangle is fitted to the current screen first, so a position saved on a larger
    // screen comes back on this one.
    stored = FitToScreen(stored, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    x = stored.left;
    y = stored.top;
    width = stored.right - stored.left;
    height = stored.bottom - stored.top;
  }
  HMENU menu = LoadMenuA(instance_, MAKEINTRESOURCEA(IDR_LIST_FRAME));
  const std::string title = zp::ui::LoadText(instance_, IDS_TITLE);
  return Create(0, kFrameClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x, y, width,
                height, nullptr, menu, instance_) != nullptr;
}

void ListFrame::Show(int show_command) {
  ShowWindow(handle(), show_command);
  UpdateWindow(handle());
  // The view is first filled only after the window is shown, and the buttons are then set to match
  // its selection.
  view_.InitialUpdate();
  UpdateButtons();
}

bool ListFrame::OnCreate() {
  boxes_.SetOwner(handle());
  const std::vector<zp::ui::ToolbarSpec> toolbars = {
      {ID_PRINTER_TOOLBAR, instance_, IDB_PRINTER_BAR,
       {ID_PRINTER_PAUSE, ID_PRINTER_RESUME, ID_PRINTER_PURGE}, "ﾌﾟﾘﾝﾀ", ID_TOGGLE_PRINTER_BAR},
      {ID_VIEW_TOOLBAR, instance_, IDB_VIEW_BAR,
       {ID_VIEW_LARGE_ICONS, ID_VIEW_SMALL_ICONS, ID_VIEW_LIST, ID_VIEW_REPORT, 0, ID_REFRESH},
       "表示", ID_TOGGLE_VIEW_BAR},
      {ID_OPTIONS_TOOLBAR, instance_, IDB_OPTIONS_BAR, {ID_START_MONITOR, ID_PRINTER_PROPERTIES},
       "ｵﾌﾟｼｮﾝ", ID_TOGGLE_OPTIONS_BAR},
      {ID_HELP_TOOLBAR, instance_, IDB_HELP_BAR, {ID_APP_ABOUT, ID_HELP_CONTENTS}, "ﾍﾙﾌﾟ",
       ID_TOGGLE_HELP_BAR},
  };
  if (!bars_.Create(handle(), instance_, toolbars, ID_STATUS_BAR, ID_TOGGLE_STATUS_BAR,
                    IDS_IDLE_PROMPT))
    return false;
  // Every bar starts shown; index i of the stored flags belongs to kBarIds[i], so that order must
  // stay as it was stored.
  std::vector<bool> shown(sizeof kBarIds / sizeof kBarIds[0], true);
  if (ReadBarsShown(&shown))
    for (size_t i = 0; i < shown.size(); ++i)
      if (!shown[i]) bars_.ShowBar(kBarIds[i], false);
  if (!view_.Create(handle(), kListId)) return false;
  bars_.SetView(view_.handle());
  return true;
}

LRESULT ListFrame::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  switch (message) {
    case WM_CREATE:
      // Returning -1 from WM_CREATE makes window creation fail, so Open returns false.
      return OnCreate() ? 0 : -1;
    case WM_COMMAND: {
      const int command = LOWORD(wparam);
      // The bars get each command first; only what they leave reaches About, Exit and the view.
      if (bars_.HandleMessage(message, wparam, lparam, &result)) return result;
      switch (command) {
        case ID_APP_ABOUT:
        case ID_APP_ABOUT_FRAME:
          ShowAbout();
          return 0;
        case ID_APP_EXIT:
          // Exit posts WM_CLOSE, so it takes the same path as closing the window, including the
          // waiting-documents question.
          PostMessageA(handle(), WM_CLOSE, 0, 0);
          return 0;
      }
      if (view_.handle() && view_.OnCommand(command)) {
        UpdateButtons();
        return 0;
      }
      break;
    }
    case WM_INITMENUPOPUP:
      bars_.HandleMessage(message, wparam, lparam, &result);
      if (view_.handle()) view_.UpdateMenu(reinterpret_cast<HMENU>(wparam));
      return 0;
    case WM_MENUSELECT:
      if (bars_.HandleMessage(message, wparam, lparam, &result)) return result;
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      if (view_.handle() && header->hwndFrom == view_.handle()) {
        // The buttons are updated before the view handles the change, and notices from the view
        // never reach the bars.
        if (header->code == LVN_ITEMCHANGED) UpdateButtons();
        if (view_.OnNotify(header, &result)) return result;
        break;
      }
      if (bars_.HandleMessage(message, wparam, lparam, &result)) return result;
      break;
    }
    case WM_SIZE:
      bars_.HandleMessage(message, wparam, lparam, &result);
      // On maximize the bars and the view's state are stored right away, because at close
      // StoreBars is skipped while the window is zoomed.
      if (wparam == SIZE_MAXIMIZED) {
        StoreBars();
        view_.StoreAtMaximize();
      }
      return 0;
    case WM_SETFOCUS:
      if (view_.handle()) SetFocus(view_.handle());
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_ENDSESSION:
      // A nonzero wparam means the session really ends, so settings are written here without the
      // close confirmation.
      if (wparam) {
        if (!IsZoomed(handle())) StoreBars();
        StoreWindowPos();
        view_.StoreSettings(IsZoomed(handle()) != FALSE);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_COPYDATA:
      return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    case WM_APP: {
      // This takes ownership of the TestDrop that OnCopyData allocated, so it is freed even when
      // the view has no window.
      std::unique_ptr<TestDrop> drop(reinterpret_cast<TestDrop*>(lparam));
      if (drop && view_.handle()) view_.DropFiles(drop->first, drop->second);
      return 0;
    }
  }
  return DefaultHandling(message, wparam, lparam);
}

void ListFrame::OnClose() {
  // With documents still waiting, any answer but Yes (No is the default button) keeps the window
  // open.
  if (view_.WaitingDocuments() > 0 &&
      boxes_.ShowById(IDS_DOCUMENTS_WAITING, IDS_CAPTION,
                      MB_YESNO | MB_ICONHAND | MB_DEFBUTTON2) != IDYES)
    return;
  view_.EndPrinting();
  // A zoomed window's bars were already stored when it was maximized.
  if (!IsZoomed(handle())) StoreBars();
  StoreWindowPos();
  DestroyWindow(handle());
}

void ListFrame::StoreBars() {
  std::vector<bool> shown;
  for (int id : kBarIds) shown.push_back(bars_.IsBarVisible(id));
  WriteBarsShown(shown);
}

void ListFrame::StoreWindowPos() {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(handle(), &placement)) return;
  // rcNormalPosition is the restored rectangle, so a maximized or minimized window stores its
  // normal size.
  const RECT& r = placement.rcNormalPosition;
  WriteWindowPos(StoredRect{r.left, r.top, r.right, r.bottom});
}

void ListFrame::UpdateButtons() {
  if (!view_.handle()) return;
  // The selection commands are split between the printer and options bars, so each one is sent to
  // both.
  for (int command : kSelectionCommands) {
    for (int bar : {ID_PRINTER_TOOLBAR, ID_OPTIONS_TOOLBAR})
      if (HWND toolbar = bars_.Toolbar(bar))
        SendMessageA(toolbar, TB_ENABLEBUTTON, command, MAKELONG(view_.CommandEnabled(command), 0));
  }
}

void ListFrame::ShowAbout() {
  zp::ui::InformationDialog about;
  boxes_.EnterDialog();
  about.RunModal(instance_, IDD_LIST_ABOUT, handle());
  boxes_.LeaveDialog();
}

LRESULT ListFrame::OnCopyData(const COPYDATASTRUCT* data) {
  if (!data) return FALSE;
  if (data->dwData == kTestDropRequest) {
    // Test drops are accepted only when state dumps are allowed, and never when empty.
    if (!zp::ui::StateDumpAllowed() || !data->lpData || data->cbData == 0) return FALSE;
    // strnlen bounds the text by cbData, so data without a terminating zero is read only up to
    // cbData.
    std::string text(static_cast<const char*>(data->lpData),
                     strnlen(static_cast<const char*>(data->lpData), data->cbData));
    POINT at = {};
    size_t line_end = text.find('\n');
    // The first line must be "x,y". For example, "10,20\na.txt\n\nb.txt" gives the point (10,20)
    // and the files a.txt and b.txt, with the empty line skipped.
    if (sscanf(text.substr(0, line_end).c_str(), "%ld,%ld", &at.x, &at.y) != 2) return FALSE;
    std::vector<std::string> files;
    while (line_end != std::string::npos) {
      size_t next = text.find('\n', line_end + 1);
      std::string file = text.substr(line_end + 1, next == std::string::npos ? next : next - line_end - 1);
      if (!file.empty()) files.push_back(file);
      line_end = next;
    }
    // The drop runs after the sender is released, as a real drop would not hold it.
    auto* pending = new TestDrop(at, files);
    // TRUE is returned at once; the drop itself runs when WM_APP is handled.
    PostMessageA(handle(), WM_APP, 0, reinterpret_cast<LPARAM>(pending));
    return TRUE;
  }
  return zp::ui::AnswerStateDump(data, StateDump());
}

std::string ListFrame::StateDump() const {
  std::string text = "bars";
  for (int id : kBarIds) text += bars_.IsBarVisible(id) ? " 1" : " 0";
  // Bar flags follow kBarIds' order, for example "bars 1 1 0 1 1" when the options toolbar is
  // hidden, followed by the maximized flag and then the view's description.
  text += IsZoomed(handle()) ? "\nmaximized 1\n" : "\nmaximized 0\n";
  text += view_.Describe();
  return text;
}

}  // namespace zp::qnlist
