// Client windows for tests of programs that post notices to windows: a message-only window
// on the calling thread, and one whose thread stops taking messages once it is made (a
// hung client). Every wait is bounded.
#pragma once

#include <windows.h>

#include "tests/support/portable/wait_until.h"

namespace zp::test {

inline HWND MakeMessageWindow() {
  return CreateWindowA("STATIC", "test client", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                       nullptr);
}

// A window whose thread takes no message until the object is destroyed (at most 600 s).
class HungWindow {
 public:
  HungWindow() {
    release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    made_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    WaitForSingleObject(made_, kHungMs);
  }
  ~HungWindow() {
    SetEvent(release_);
    WaitForSingleObject(thread_, kHungMs);
    CloseHandle(thread_);
    CloseHandle(made_);
    CloseHandle(release_);
  }
  HungWindow(const HungWindow&) = delete;
  HungWindow& operator=(const HungWindow&) = delete;
  HWND window() const { return window_; }

 private:
  static DWORD WINAPI Run(void* self_pointer) {
    auto* self = static_cast<HungWindow*>(self_pointer);
    self->window_ = MakeMessageWindow();
    SetEvent(self->made_);
    WaitForSingleObject(self->release_, 600000);  // hangs: no message is taken meanwhile
    DestroyWindow(self->window_);
    return 0;
  }
  HWND window_ = nullptr;
  HANDLE release_ = nullptr, made_ = nullptr, thread_ = nullptr;
};

}  // namespace zp::test
