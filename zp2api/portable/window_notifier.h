// How the manager engine reaches windows: the client windows that registered for notices
// and its own manager window. The Win32 side posts a window message whose WPARAM carries
// the printer name as a fresh global atom + 0x10000 (the receiver deletes the atom); a post
// never waits for the receiver, so a window that hangs cannot stop the engine.
#pragma once

#include <cstdint>
#include <string>

namespace zp {

using WindowId = uintptr_t;

class WindowNotifier {
 public:
  virtual ~WindowNotifier() = default;
  // Whether window still names a window.
  virtual bool IsWindow(WindowId window) = 0;
  // Posts message to window with printer (empty: no printer) and lparam. False when nothing
  // was posted: the receiver then deletes nothing, so an atom the caller put in lparam is
  // the caller's to delete.
  virtual bool Post(WindowId window, uint32_t message, const std::string& printer,
                    uintptr_t lparam) = 0;
};

}  // namespace zp
