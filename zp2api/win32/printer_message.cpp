/*
 * Puts a printer name into WPARAM as a global atom plus kZxAtomMark and posts the message without
 * waiting. The receiver owns the atom and deletes it, unless the post fails.
 */
#include "zp2api/win32/printer_message.h"

#include "contracts/portable/client_records.h"

namespace zp {

int PostPrinterMessage(HWND target, UINT message, const char* printer, LPARAM lparam) {
  if (target == nullptr || !IsWindow(target)) return kZxNotAWindow;
  ATOM atom = 0;
  if (printer != nullptr && printer[0] != '\0') {
    atom = GlobalAddAtomA(printer);
    if (atom == 0) return -static_cast<int>(GetLastError());
  }
  if (!PostMessageA(target, message, static_cast<WPARAM>(atom) + kZxAtomMark, lparam)) {
    int result = -static_cast<int>(GetLastError());
    // A failed post leaves no receiver to delete the atom, so it is freed here. The error is taken
    // first so that the delete cannot change the code that is returned.
    if (atom != 0) GlobalDeleteAtom(atom);
    return result;
  }
  return 0;
}

}  // namespace zp
