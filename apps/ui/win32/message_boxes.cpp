// Compiled with the execution character set CP932: the invalid-owner warning is a literal.
#include "apps/ui/win32/message_boxes.h"

#include "apps/ui/win32/resource_text.h"

namespace zp::ui {

int MessageBoxes::ShowById(UINT text_id, UINT caption_id, UINT type) {
  return ShowText(LoadText(strings_, text_id), LoadText(strings_, caption_id), type);
}

int MessageBoxes::ShowText(const std::string& text, const std::string& caption, UINT type) {
  EnterDialog();
  int result;
  if (owner_ && !IsWindow(owner_))
    result = MessageBoxA(nullptr, "QNerrmsg - 親ウインドウが不正です", "QNerrmsg", MB_ICONWARNING);
  else
    result = MessageBoxA(owner_, text.c_str(), caption.c_str(), type);
  LeaveDialog();
  return result;
}

}  // namespace zp::ui
