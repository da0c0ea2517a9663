/*
 * Posts the job-count notice with PostMessageA, which returns without waiting for any window, and
 * sends the "devices" change with SMTO_ABORTIFHUNG, so a hung window is skipped.
 */
#include "platform/spooler/win32/standin_broadcasts.h"

namespace zp {

void BroadcastJobStatus(DWORD jobs_left) {
  PostMessageA(HWND_BROADCAST, WM_SPOOLERSTATUS, 0 /* PR_JOBSTATUS */,
               MAKELPARAM(LOWORD(jobs_left), 0));
}

void BroadcastDevicesChanged() {
  static const char kDevices[] = "devices";
  DWORD_PTR result = 0;
  SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(kDevices),
                      SMTO_ABORTIFHUNG | SMTO_NORMAL, 1000, &result);
}

}  // namespace zp
