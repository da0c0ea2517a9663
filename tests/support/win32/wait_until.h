// Polling until a condition holds, for Win32 tests: every wait is bounded.
#pragma once

#include <windows.h>

namespace zp::test {

// The bound of a wait for a state that must come: it only says that the wait hung, far past
// any slowness of a busy machine. A wait that includes a period the system keeps on purpose
// (a poll interval, a retry) adds that period.
constexpr DWORD kHungMs = 60000;

// Calls done() every poll_ms until it returns true: true then, false after timeout_ms.
template <class Done>
bool WaitUntil(Done&& done, DWORD timeout_ms = kHungMs, DWORD poll_ms = 20) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(poll_ms);
  }
  return true;
}

}  // namespace zp::test
