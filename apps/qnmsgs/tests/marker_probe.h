// For the notification server's tests: whether its running marker "QN_MANAGER_RPC_PROCESS"
// exists, as the agent looks for it, and a bounded wait for it to appear or go.
#pragma once

#include <windows.h>

namespace zp::qnmsgs {

inline bool MarkerExists() {
  HANDLE marker = OpenFileMappingA(FILE_MAP_READ, FALSE, "QN_MANAGER_RPC_PROCESS");
  if (!marker) return false;
  CloseHandle(marker);
  return true;
}

inline bool WaitForMarker(bool present, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (MarkerExists() != present) {
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(20);
  }
  return true;
}

}  // namespace zp::qnmsgs
