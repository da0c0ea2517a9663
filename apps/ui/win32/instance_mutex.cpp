/*
 * Decides whether this process is the first to claim a named mutex and keeps the created handle
 * open, so the name stays taken until Release or destruction.
 */
#include "apps/ui/win32/instance_mutex.h"

namespace zp::ui {

InstanceClaim InstanceMutex::Claim(const std::string& name) {
  if (HANDLE other = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str())) {
    CloseHandle(other);
    return InstanceClaim::kAlreadyRunning;
  }
  mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
  if (!mutex_) {
    return GetLastError() == ERROR_ALREADY_EXISTS ? InstanceClaim::kAlreadyRunning
                                                  : InstanceClaim::kFailed;
  }
  return InstanceClaim::kFirst;
}

void InstanceMutex::Release() {
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
}

}  // namespace zp::ui
