// While an RPC server registers its end-points with the end-point mapper, the user's
// automatic dialling ("EnableAutodial" under HKEY_CURRENT_USER's Internet Settings) is
// switched off, so that registering does not start a dial-up connection; the old value is
// written back when the guard ends. Best effort: a value that cannot be read or written is
// left alone.
#pragma once

#include <windows.h>

namespace zp {

class AutodialOff {
 public:
  AutodialOff();
  ~AutodialOff();
  AutodialOff(const AutodialOff&) = delete;
  AutodialOff& operator=(const AutodialOff&) = delete;

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool changed_ = false;
};

}  // namespace zp
