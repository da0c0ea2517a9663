#include "apps/qnstsmsg/win32/popup_frame.h"

#include <string>
#include <vector>

#include "apps/qnstsmsg/portable/notice_labels.h"
#include "apps/qnstsmsg/win32/qnstsmsg_resources.h"
#include "apps/ui/win32/state_dump.h"

namespace zp::qnstsmsg {
namespace {

constexpr DWORD kFrameStyle =
    WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);

// Leaves only Move and Close in the window's system menu.
void KeepMoveAndClose(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id != SC_MOVE && id != SC_CLOSE) DeleteMenu(menu, i, MF_BYPOSITION);
  }
}

// The edit control's tab stops, every so many dialog units, so that the values after the
// labels of the text (notice_labels.h) start in one column, an average character after the
// widest label. The control's default stops, every 32 dialog units, sent a value whose label
// was wider than that to the second stop, further in than the others.
void LineUpLabelledValues(HWND dialog, HWND edit, const std::string& text) {
  const std::vector<std::string> labels = LabelsBeforeTabs(text);
  if (labels.empty()) return;
  HDC dc = GetDC(edit);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)));
  LONG widest = 0;
  for (const std::string& label : labels) {
    SIZE size = {};
    if (GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &size) &&
        size.cx > widest)
      widest = size.cx;
  }
  SelectObject(dc, old);
  ReleaseDC(edit, dc);
  RECT four_units = {0, 0, 4, 0};  // the dialog's horizontal base unit in pixels
  if (!MapDialogRect(dialog, &four_units) || four_units.right <= 0) return;
  int stop = static_cast<int>((widest * 4 + four_units.right - 1) / four_units.right) + 4;
  SendMessageA(edit, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  InvalidateRect(edit, nullptr, TRUE);
}

}  // namespace

BOOL NoticeDialog::OnInitDialog() {
  SetItemText(IDC_NOTICE_TEXT, *text_);
  LineUpLabelledValues(handle(), Item(IDC_NOTICE_TEXT), *text_);
  return TRUE;
}

INT_PTR NoticeDialog::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    PostMessageA(*frame_, WM_CLOSE, 0, 0);
    DestroyWindow(handle());
    return TRUE;
  }
  return FALSE;
}

bool PopupFrame::Open(HINSTANCE instance, const std::string& title, const std::string& text) {
  if (title.empty()) return false;
  text_ = text;
  if (!RegisterWindowClass(instance, kPopupClass,
                           LoadIconA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME)),
                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)))
    return false;
  if (!Create(0, kPopupClass, title.c_str(), kFrameStyle, CW_USEDEFAULT, CW_USEDEFAULT,
              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance))
    return false;
  KeepMoveAndClose(handle());
  if (!dialog_.CreateModeless(instance, IDD_NOTICE, handle())) return false;
  ShowWindow(dialog_.handle(), SW_SHOW);
  SizeToDialog();
  ShowWindow(handle(), SW_SHOW);
  UpdateWindow(handle());
  return true;
}

// The frame's client area becomes exactly the dialog's size; its position stays.
void PopupFrame::SizeToDialog() {
  RECT frame, client, dialog;
  GetWindowRect(handle(), &frame);
  GetClientRect(handle(), &client);
  GetWindowRect(dialog_.handle(), &dialog);
  const int width = (frame.right - frame.left) + (dialog.right - dialog.left) - client.right;
  const int height = (frame.bottom - frame.top) + (dialog.bottom - dialog.top) - client.bottom;
  SetWindowPos(handle(), nullptr, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(dialog_.handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

bool PopupFrame::PreTranslate(MSG* message) {
  return dialog_.handle() && IsDialogMessageA(dialog_.handle(), message);
}

LRESULT PopupFrame::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      frame_ = handle();
      break;
    case WM_SETFOCUS:
      if (dialog_.handle()) {
        SetFocus(dialog_.handle());
        // The dialog selects the whole text of the edit control it gives the focus; the
        // notice is there to be read, so nothing stays selected and the caret is at its start.
        SendDlgItemMessageA(dialog_.handle(), IDC_NOTICE_TEXT, EM_SETSEL, 0, 0);
        return 0;
      }
      break;
    case kCloseNotice:
      if (dialog_.handle())
        SendMessageA(dialog_.handle(), WM_COMMAND, IDOK, 0);
      else
        SendMessageA(handle(), WM_CLOSE, 0, 0);
      return 0;
    case WM_COPYDATA:
      return zp::ui::AnswerStateDump(reinterpret_cast<COPYDATASTRUCT*>(lparam), StateDump());
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefaultHandling(message, wparam, lparam);
}

std::string PopupFrame::StateDump() {
  std::string text = "system menu\n";
  zp::ui::DescribeMenu(GetSystemMenu(handle(), FALSE), 1, &text);
  return text;
}

}  // namespace zp::qnstsmsg
