// Requests to the manager window and notices to client windows: window messages whose
// WPARAM carries a printer name as a global atom + 0x10000 (0x10000 alone: no printer).
// The receiver deletes the atom when it reads the name.
#pragma once

#include <windows.h>

namespace zp {

// Posts message to target with printer (null or empty: none) and lparam. -6 when target
// is not a window; -(last error) when the name cannot be added as an atom (nothing is then
// posted, since a bare 0x10000 would name every printer) or the post fails (the atom is
// deleted again); else 0.
int PostPrinterMessage(HWND target, UINT message, const char* printer, LPARAM lparam);

// The manager window from the list record. When there is none and may_start is set, the
// manager program is started by full path (ZP2api's folder) and the window looked for again
// up to 15 times, 1000 ms apart. Null when none.
HWND FindManagerWindow(bool may_start);

}  // namespace zp
