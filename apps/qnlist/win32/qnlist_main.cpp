// QNlist.exe: the printer list, one per logged-on user. A second start brings the running
// list's window forward (restored when minimised) and ends.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "apps/qnlist/win32/list_frame.h"
#include "apps/qnlist/win32/list_resources.h"
#include "apps/ui/win32/com_apartment.h"
#include "apps/ui/win32/instance_mutex.h"
#include "apps/ui/win32/message_boxes.h"
#include "apps/ui/win32/message_loop.h"
#include "apps/ui/win32/resource_text.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
  zp::ui::InstanceMutex instance_mutex;
  // Any claim result other than kFirst ends this start; FindWindowA matches by title, so the
  // running list is found only if its window title equals the IDS_TITLE text, and the process
  // returns 0 whether or not it is found.
  if (instance_mutex.Claim("Zerapath Mutex QNlist") != zp::ui::InstanceClaim::kFirst) {
    const std::string title = zp::ui::LoadText(instance, IDS_TITLE);
    if (HWND running = FindWindowA(nullptr, title.c_str())) {
      // Restoring before SetForegroundWindow brings a minimised window back at its former size.
      ShowWindow(running, SW_RESTORE);
      SetForegroundWindow(running);
    }
    return 0;
  }
  zp::ui::ComApartment ole(zp::ui::ComApartment::Kind::kOle);
  if (!ole.ok()) {
    zp::ui::MessageBoxes(instance).ShowById(IDS_OLE_FAILED, IDS_CAPTION, MB_ICONHAND);
    return 0;
  }
  INITCOMMONCONTROLSEX controls = {sizeof controls,
                                   ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES};
  // The list view, bar and cool bar classes are registered before the frame is created.
  InitCommonControlsEx(&controls);
  int exit_code = 0;
  {
    zp::qnlist::ListFrame frame(instance);
    if (frame.Open()) {
      frame.Show(show_command);
      // The exit code stays 0 when Open fails.
      exit_code = zp::ui::RunMessageLoop(nullptr, nullptr);
    }
  }
  instance_mutex.Release();
  return exit_code;
}
