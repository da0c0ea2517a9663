/*
 * Refresh lists the ports the client API reports for the printer, selects the port named in the
 * status snapshot, and shows the printer and server names. Apply sends the selected port back
 * through ZX_SelectPort. HandleMessage routes the frame's SMM_REFRESH, the Apply button and the
 * icon control's drawing to these.
 */
#include "apps/qnstmon/win32/port_page.h"

#include <vector>

#include "apps/qnstmon/win32/stmon_resources.h"
#include "apps/ui/portable/shortened_text.h"

namespace zp::qnstmon {

BOOL PortPage::OnInitDialog() {
  Refresh();
  return TRUE;
}

void PortPage::Refresh() {
  HWND list = Item(IDC_PORT_LIST);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  const char* printer = context_->printer.c_str();
  DWORD needed = 0, count = 0;
  // The first call passes no buffer and only asks for the size. If needed stays 0, the list is
  // left empty.
  context_->table.ZX_EnumPorts(printer, 1, nullptr, 0, &needed, &count);
  if (needed > 0) {
    std::vector<BYTE> ports(needed, 0);
    if (context_->table.ZX_EnumPorts(printer, 1, ports.data(), needed, &needed, &count) >= 0) {
      // Each entry is a fixed 32-byte name. The bound on needed stops a count larger than the
      // buffer holds: count 3 with needed 64 lists only two.
      for (DWORD i = 0; i < count && (i + 1) * 32 <= needed; ++i) {
        const char* entry = reinterpret_cast<const char*>(&ports[i * 32]);
        // strnlen caps the name at 32 bytes, so an entry without a terminator does not run into
        // the next one.
        std::string name(entry, strnlen(entry, 32));
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      }
      // The port in use: an exact match first, so that "LPT1:" does not pick "LPT10:".
      const char* port = context_->snapshot.port_name;
      LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(port));
      if (at != LB_ERR)
        SendMessageA(list, LB_SETCURSEL, at, 0);
      else
        SendMessageA(list, LB_SELECTSTRING, -1, reinterpret_cast<LPARAM>(port));
    }
  }
  SetItemText(IDC_PORT_PRINTER, zp::ui::ShortenWithEllipsis(context_->printer, 35, 33));
  SetItemText(IDC_PORT_SERVER, context_->snapshot.server_name);
  InvalidateRect(Item(IDC_PORT_ICON), nullptr, TRUE);
}

void PortPage::Apply() {
  HWND list = Item(IDC_PORT_LIST);
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return;
  char port[64] = "";
  // A name of 64 characters or more would leave no room for the terminator, so nothing is sent.
  if (SendMessageA(list, LB_GETTEXTLEN, selected, 0) >= static_cast<LRESULT>(sizeof port)) return;
  SendMessageA(list, LB_GETTEXT, selected, reinterpret_cast<LPARAM>(port));
  context_->table.ZX_SelectPort(context_->printer.c_str(), port);
  SetFocus(Item(IDC_PORT_APPLY));
}

INT_PTR PortPage::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == SMM_REFRESH) {
    Refresh();
    return Answer(0);
  }
  if (message == WM_COMMAND && LOWORD(wparam) == IDC_PORT_APPLY &&
      HIWORD(wparam) == BN_CLICKED) {
    Apply();
    return TRUE;
  }
  if (message == WM_DRAWITEM &&
      reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->CtlID == IDC_PORT_ICON) {
    DrawCentredIcon(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam),
                    context_->table.ZX_GetIconData(context_->printer.c_str(),
                                                  context_->snapshot.icon_id));
    return TRUE;
  }
  return FALSE;
}

}  // namespace zp::qnstmon
