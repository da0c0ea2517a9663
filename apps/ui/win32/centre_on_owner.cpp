#include "apps/ui/win32/centre_on_owner.h"

#include <algorithm>

namespace zp::ui {

void CentreOnOwner(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  if (!owner) return;
  RECT placed, over, work;
  GetWindowRect(window, &placed);
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
    SetRect(&work, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // A hidden owner (a tray program's window) or a minimised one gives no place to centre on.
  if (IsWindowVisible(owner) && !IsIconic(owner))
    GetWindowRect(owner, &over);
  else
    over = work;
  const int width = placed.right - placed.left;
  const int height = placed.bottom - placed.top;
  int left = over.left + ((over.right - over.left) - width) / 2;
  int top = over.top + ((over.bottom - over.top) - height) / 2;
  // Whole on the screen where it fits; its top left corner visible where it does not.
  left = std::max<int>(work.left, std::min<int>(left, work.right - width));
  top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace zp::ui
