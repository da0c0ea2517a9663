#include "agent/win32/service_desktop.h"

#include <windows.h>

namespace zp {

namespace {

constexpr char kStationName[] = "QNAgntNT";
constexpr char kDesktopName[] = "Default";

}  // namespace

bool EnterServiceDesktop() {
  const HWINSTA previous = GetProcessWindowStation();
  // Kept open for the life of the process: the process and its threads use them.
  const HWINSTA station = CreateWindowStationA(kStationName, 0, WINSTA_ALL_ACCESS, nullptr);
  if (!station) return false;
  if (!SetProcessWindowStation(station)) {
    CloseWindowStation(station);
    return false;
  }
  const HDESK desktop = CreateDesktopA(kDesktopName, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop && SetThreadDesktop(desktop)) {
    // Threads this thread starts are to share its desktop: the agent starts the SNMP
    // library's window thread before it makes its own window. Under Wine a new thread takes
    // the desktop of the thread that starts it only once that thread has had a window
    // (before, it gets the desktop the process started on), so a message-only window is
    // made and destroyed here at once.
    const HWND first = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       nullptr, nullptr);
    if (first) DestroyWindow(first);
    return true;
  }
  if (desktop) CloseDesktop(desktop);
  SetProcessWindowStation(previous);
  CloseWindowStation(station);
  return false;
}

}  // namespace zp
