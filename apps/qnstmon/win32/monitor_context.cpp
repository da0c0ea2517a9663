/*
 * Fills a pages' owner-drawn icon control with the button-face colour, then draws the icon centred
 * in the control's size.
 */
#include "apps/qnstmon/win32/monitor_context.h"

namespace zp::qnstmon {

void DrawCentredIcon(const DRAWITEMSTRUCT* item, HICON icon) {
  RECT rect;
  GetWindowRect(item->hwndItem, &rect);
  // For example, a 48-pixel-wide control and a 32-pixel icon give x = (48 - 32 + 1) / 2 = 8.
  const int x = (rect.right - rect.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (rect.bottom - rect.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
  if (icon) DrawIcon(item->hDC, x, y, icon);
}

}  // namespace zp::qnstmon
