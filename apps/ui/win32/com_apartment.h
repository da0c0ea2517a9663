// COM on the calling thread for as long as the object lives: OLE (drag and drop, the
// clipboard) or plain COM (the shell's link objects). Uninitialised only when this
// object's initialisation succeeded.
#pragma once

#include <windows.h>

namespace zp::ui {

class ComApartment {
 public:
  enum class Kind { kCom, kOle };
  explicit ComApartment(Kind kind);
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  bool ok() const { return SUCCEEDED(result_); }

 private:
  Kind kind_;
  HRESULT result_;
};

}  // namespace zp::ui
