// Requests to the manager window: finding (and starting) the manager, and posting with the
// printer name as a global atom (printer_message.h).
#pragma once

#include <windows.h>

#include "zp2api/win32/printer_message.h"

namespace zp {

// The manager window from the list record. When there is none and may_start is set, the
// manager program is started by full path (ZP2api's folder) and the window looked for again
// up to 15 times, 1000 ms apart. Null when none.
HWND FindManagerWindow(bool may_start);

}  // namespace zp
