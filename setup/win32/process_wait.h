// Waiting, on Windows 95, until no process of a program runs any more: process snapshots
// (Toolhelp, bound at run time because Windows NT 4.0 lacks it) taken with a pause between
// them, for a bounded time.
#pragma once

#include <windows.h>

namespace zp::setup {

inline constexpr DWORD kProcessWaitPauseMs = 100;
inline constexpr DWORD kProcessWaitLimitMs = 30000;

// True when no process whose module file name is file_name (any letter case; a full path in
// the snapshot counts by its last part) runs, at once or within limit_ms. False when one
// still runs, or when process snapshots are not available.
bool WaitUntilProcessGone(const char* file_name, DWORD limit_ms = kProcessWaitLimitMs);

}  // namespace zp::setup
