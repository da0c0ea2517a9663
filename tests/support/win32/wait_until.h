// Polling until a condition holds, for Win32 tests: every wait is bounded.
#pragma once

#include <windows.h>

namespace zp::test {

// Calls done() every poll_ms until it returns true: true then, false after timeout_ms.
template <class Done>
bool WaitUntil(Done&& done, DWORD timeout_ms, DWORD poll_ms = 20) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(poll_ms);
  }
  return true;
}

}  // namespace zp::test
