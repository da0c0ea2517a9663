// One running instance per key: a named mutex that the first instance holds until it ends.
#pragma once

#include <windows.h>

#include <string>

namespace zp::ui {

enum class InstanceClaim { kFirst, kAlreadyRunning, kFailed };

class InstanceMutex {
 public:
  InstanceMutex() = default;
  ~InstanceMutex() { Release(); }
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;

  // kAlreadyRunning when a mutex of that name can be opened; otherwise creates it (not
  // owned): kFirst, or kFailed when it cannot be had.
  InstanceClaim Claim(const std::string& name);
  void Release();

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace zp::ui
