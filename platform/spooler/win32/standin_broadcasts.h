// What the Windows NT spooler tells the top-level windows of the desktop: WM_SPOOLERSTATUS
// when a job comes or goes, WM_WININICHANGE "devices" when a printer is added, removed or
// renamed. The stand-in sends them from the process that made the change, after it has
// released the state's mutex; neither can hang on a stuck window.
#pragma once

#include <windows.h>

namespace zp {

// Posted: PR_JOBSTATUS in WPARAM, the jobs left in the printer's queue in the low word of
// LPARAM.
void BroadcastJobStatus(DWORD jobs_left);

// Sent with a time-out of 1000 ms per window, windows that do not answer skipped.
void BroadcastDevicesChanged();

}  // namespace zp
