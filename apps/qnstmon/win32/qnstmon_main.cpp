// QNstmon.exe: the status monitor of one printer, named by the whole command line. One
// process per printer: a second start for the same printer (letter case ignored) brings
// the running monitor's window forward and ends.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "apps/qnstmon/win32/main_frame.h"
#include "apps/qnstmon/win32/monitor_context.h"
#include "apps/qnstmon/win32/stmon_resources.h"
#include "apps/ui/portable/command_line.h"
#include "apps/ui/win32/instance_mutex.h"
#include "apps/ui/win32/message_loop.h"

namespace {

// Adapts the frame's PreTranslate to the plain function and opaque pointer the message loop takes;
// the pointer must be the MainFrame passed to RunMessageLoop beside it.
bool PreTranslate(MSG* message, void* frame) {
  return static_cast<zp::qnstmon::MainFrame*>(frame)->PreTranslate(message);
}

// Finds the running monitor by its title; it restores the window from its icon before activating
// it, and does nothing when no window has that title.
void BringForward(const std::string& printer) {
  char title[300];
  snprintf(title, sizeof title, "Zerapath (%s)", printer.c_str());
  HWND running = FindWindowA(nullptr, title);
  if (!running) return;
  if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
  SetForegroundWindow(running);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  zp::qnstmon::MonitorContext context;
  context.instance = instance;
  context.boxes.SetStrings(instance);
  const char* name = zp::ui::ArgumentsOfCommandLine(GetCommandLineA());
  context.printer = name;
  if (context.printer.empty()) {
    context.boxes.ShowById(IDS_START_FROM_MANAGER, IDS_CAPTION, MB_ICONHAND);
    return 0;
  }
  // The global atom table ignores letter case, so "Laser" and "LASER" get one atom and hence one
  // mutex name; the name's length never enters the mutex name.
  ATOM atom = GlobalAddAtomA(context.printer.c_str());
  if (!atom) return 0;
  char mutex_name[64];
  snprintf(mutex_name, sizeof mutex_name, "Zerapath Mutex QnStmon (%u)",
           static_cast<unsigned>(atom));
  zp::ui::InstanceMutex instance_mutex;
  zp::ui::InstanceClaim claim = instance_mutex.Claim(mutex_name);
  if (claim != zp::ui::InstanceClaim::kFirst) {
    // Only a running monitor is brought forward; any other failed claim just ends. Either way this
    // process's reference to the atom is given back.
    if (claim == zp::ui::InstanceClaim::kAlreadyRunning) BringForward(context.printer);
    GlobalDeleteAtom(atom);
    return 0;
  }
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  int exit_code = 0;
  {
    zp::qnstmon::MainFrame frame(&context);
    if (frame.Open()) {
      context.boxes.SetOwner(frame.handle());
      ShowWindow(frame.handle(), SW_SHOW);
      UpdateWindow(frame.handle());
      // Notices are asked for only once the window exists, because they are posted to its handle.
      context.table.request_notify(context.printer.c_str(), frame.handle());
      exit_code = zp::ui::RunMessageLoop(&PreTranslate, &frame);
    }
  }
  instance_mutex.Release();
  GlobalDeleteAtom(atom);
  return exit_code;
}
