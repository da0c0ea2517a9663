// Posting a window message that names a printer: WPARAM carries the printer name as a fresh
// global atom + 0x10000 (0x10000 alone: no printer), which the receiver deletes when it
// reads the name. Used by the client requests to the manager window and by the manager
// engine's notices to client windows; a post never waits for the receiver.
#pragma once

#include <windows.h>

namespace zp {

// Posts message to target with printer (null or empty: none) and lparam. -6 when target
// is not a window; -(last error) when the name cannot be added as an atom (nothing is then
// posted, since a bare 0x10000 would name every printer) or the post fails (the atom is
// deleted again); else 0.
int PostPrinterMessage(HWND target, UINT message, const char* printer, LPARAM lparam);

}  // namespace zp
