// The desktop the agent service's windows live on. A service's windows are no business of
// the person at the machine: the agent, started by the service control manager, moves its
// service thread onto a desktop of a window station of its own (a station that is not the
// interactive one shows nothing on the screen) before it creates a window. Threads the
// service thread starts after that, the SNMP library's window thread among them, are on
// the same desktop.
#pragma once

namespace zp {

// Creates (or opens, when another instance made them) the window station "QNAgntNT" with
// its desktop "Default", makes the station the process's and the desktop the calling
// thread's. Call on a thread that has no window yet. False when either step fails; the
// thread then stays on the desktop it had (and the process on its station).
bool EnterServiceDesktop();

}  // namespace zp
