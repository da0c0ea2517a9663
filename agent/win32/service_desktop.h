// The desktop the agent service's windows live on. A service's windows are no business of
// the person at the machine: the agent, started by the service control manager, moves its
// service thread onto a desktop of a window station of its own (a station that is not the
// interactive one shows nothing on the screen) before it creates a window.
//
// The station and its desktop admit the system (LocalSystem) and Administrators only. A
// station of the agent's name that exists already was made by someone else (on NT 4 every
// logged-on user shares the service's session): the agent never joins it, and makes a
// station of another name instead. Other threads hand their work to the agent window
// without window messages (agent_rpc_window_link.h), since threads the service thread
// starts connect to the process's first desktop, not to this one.
#pragma once

#include <windows.h>

#include <string>

namespace zp {

inline constexpr char kServiceStationName[] = "QNAgntNT";

// The security descriptor of the agent's station and desktop: a DACL that gives full
// access to LocalSystem and to Administrators and to nobody else.
class SystemAndAdministratorsOnly {
 public:
  // access: the full access of the object kind (station or desktop).
  explicit SystemAndAdministratorsOnly(ACCESS_MASK access);
  ~SystemAndAdministratorsOnly();
  SystemAndAdministratorsOnly(const SystemAndAdministratorsOnly&) = delete;
  SystemAndAdministratorsOnly& operator=(const SystemAndAdministratorsOnly&) = delete;
  // Null when the descriptor could not be built.
  SECURITY_ATTRIBUTES* Attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  PSID system_ = nullptr;
  PSID administrators_ = nullptr;
  alignas(DWORD) BYTE acl_[128] = {};
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// The full access of a window station and of a desktop.
inline constexpr ACCESS_MASK kStationFullAccess = WINSTA_ALL_ACCESS | STANDARD_RIGHTS_REQUIRED;
inline constexpr ACCESS_MASK kDesktopFullAccess =
    DESKTOP_READOBJECTS | DESKTOP_CREATEWINDOW | DESKTOP_CREATEMENU | DESKTOP_HOOKCONTROL |
    DESKTOP_JOURNALRECORD | DESKTOP_JOURNALPLAYBACK | DESKTOP_ENUMERATE | DESKTOP_WRITEOBJECTS |
    DESKTOP_SWITCHDESKTOP | STANDARD_RIGHTS_REQUIRED;

// Creates a new window station of that name for the system and Administrators only. Null
// when it cannot, and also when a station of that name exists (it is not opened for use:
// *existed is set).
HWINSTA CreateOwnWindowStation(const char* name, bool* existed);

// Creates a station of its own ("QNAgntNT", else "QNAgntNT-<process>-<n>" while those
// names are taken) with its desktop "Default", makes the station the process's and the
// desktop the calling thread's. Call on a thread that has no window yet. False when no
// station or desktop could be made; the thread then stays on the desktop it had (and the
// process on its station). *station: the name used.
bool EnterServiceDesktop(std::string* station = nullptr);

}  // namespace zp
