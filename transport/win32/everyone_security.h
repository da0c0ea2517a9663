// Security attributes that let every account reach the transport's named objects: one
// access-allowed entry for "Everyone" (the well-known SID S-1-1-0).
#pragma once

#include <windows.h>

namespace zp {

class EveryoneSecurity {
 public:
  // access: GENERIC_READ | GENERIC_WRITE for mailslots and sections, MUTEX_ALL_ACCESS for
  // mutexes.
  explicit EveryoneSecurity(DWORD access);
  ~EveryoneSecurity();
  EveryoneSecurity(const EveryoneSecurity&) = delete;
  EveryoneSecurity& operator=(const EveryoneSecurity&) = delete;

  // The attributes, or null (default security) when any step of building them failed.
  SECURITY_ATTRIBUTES* get() { return ready_ ? &attributes_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES attributes_{};
  SECURITY_DESCRIPTOR descriptor_{};
  alignas(DWORD) BYTE acl_[1024] = {};
  PSID everyone_ = nullptr;
  bool ready_ = false;
};

}  // namespace zp
