/*
 * Pumps the thread's messages until GetMessage returns 0 for WM_QUIT or -1 for an error, offering
 * each to pretranslate before translating and dispatching it.
 */
#include "apps/ui/win32/message_loop.h"

namespace zp::ui {

int RunMessageLoop(Pretranslate pretranslate, void* context) {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (pretranslate && pretranslate(&message, context)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace zp::ui
