// Access to the stand-in spooler's state, shared by every process of the machine: the
// record lives in the named file mapping "ZerapathStandInSpooler.map" (backed by the file
// ZerapathStandInSpooler.dat in the Windows folder, so it outlives the processes that
// use it) and is changed only under the named mutex "ZerapathStandInSpooler.mtx".
#pragma once

#include <windows.h>

#include "platform/spooler/portable/standin_state.h"

namespace zp {

// Holds the state's mutex for its lifetime. The wait is bounded (2000 ms; an abandoned
// mutex counts as taken); the state is checked before use (CheckSpoolerState).
class SpoolerStateLock {
 public:
  SpoolerStateLock();
  ~SpoolerStateLock();
  SpoolerStateLock(const SpoolerStateLock&) = delete;
  SpoolerStateLock& operator=(const SpoolerStateLock&) = delete;

  // 0 when state() may be used; otherwise the Win32 error (ERROR_TIMEOUT for a mutex held
  // too long, ERROR_INVALID_DATA for a state that is not ours).
  DWORD error() const { return error_; }
  SpoolerState& state() { return *state_; }

 private:
  SpoolerState* state_ = nullptr;
  HANDLE mutex_ = nullptr;
  DWORD error_ = 0;
};

}  // namespace zp
