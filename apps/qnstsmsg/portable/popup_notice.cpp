/*
 * A digit and a blank at the start choose title kTitleFirstKind plus that digit, and the text then
 * starts after the blank; for example, "3 x" gives 57348 and "x".
 */
#include "apps/qnstsmsg/portable/popup_notice.h"

namespace zp::qnstsmsg {

PopupNotice ReadPopupNotice(const std::string& arguments) {
  PopupNotice notice;
  if (arguments.size() > 2 && arguments[0] >= '0' && arguments[0] <= '9' &&
      arguments[1] == ' ') {
    notice.title_id = kTitleFirstKind + static_cast<unsigned>(arguments[0] - '0');
    notice.text = arguments.substr(2);
  } else {
    notice.text = arguments;
  }
  return notice;
}

}  // namespace zp::qnstsmsg
