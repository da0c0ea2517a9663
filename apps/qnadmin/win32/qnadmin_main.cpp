// QNadmin.exe: the manager tray program. It keeps the manager engine of the client API
// library running in its hidden window for the logged-on user, shows the suite's icon in
// the notification area and starts the other programs. One per desktop: a second start
// ends at once, without a message and without bringing the first forward.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "apps/qnadmin/win32/admin_resources.h"
#include "apps/qnadmin/win32/main_wnd.h"
#include "apps/qnadmin/win32/manager_context.h"
#include "apps/qnadmin/win32/manager_settings.h"
#include "apps/qnadmin/win32/startup_shortcuts.h"
#include "apps/ui/win32/com_apartment.h"
#include "apps/ui/win32/instance_mutex.h"
#include "apps/ui/win32/message_loop.h"
#include "apps/ui/win32/monitoring_library.h"
#include "apps/ui/win32/resource_text.h"

namespace {

constexpr char kMutexName[] = "Zerapath Mutex QnAdmin";
constexpr char kLibraryName[] = "ZP2api.DLL";

// A start-up error: string text_id with its %s filled with the library's name, caption
// string 2, the error icon, no owner.
void StartError(HINSTANCE instance, UINT text_id) {
  char text[1024];
  std::snprintf(text, sizeof text, zp::ui::LoadText(instance, text_id).c_str(), kLibraryName);
  MessageBoxA(nullptr, text, zp::ui::LoadText(instance, IDS_START_ERROR_CAPTION).c_str(),
              MB_ICONHAND);
}

// Stray start-up shortcuts are removed when the program starts and when it ends.
void RemoveStrayStartupShortcuts() {
  zp::ui::ComApartment com(zp::ui::ComApartment::Kind::kCom);
  zp::qnadmin::RemoveStrayShortcuts(zp::qnadmin::ManagerProgramPath());
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RemoveStrayStartupShortcuts();
  int exit_code = 0;
  {
    zp::ui::InstanceMutex instance_mutex;
    if (instance_mutex.Claim(kMutexName) != zp::ui::InstanceClaim::kFirst) {
      RemoveStrayStartupShortcuts();
      return 0;
    }
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    zp::qnadmin::ManagerContext context;
    context.instance = instance;
    zp::ui::MonitoringLibrary library;
    const zp::ui::MonitoringBinding binding = library.Bind(kLibraryName);
    context.table = library.table();
    if (binding == zp::ui::MonitoringBinding::kLibraryMissing) {
      StartError(instance, IDS_LIBRARY_MISSING);
    } else if (binding == zp::ui::MonitoringBinding::kNoExport) {
      StartError(instance, IDS_LIBRARY_INVALID);
    } else if (binding != zp::ui::MonitoringBinding::kBound || !context.table.ZX_RelayMessage ||
               !context.table.ZX_OSType || !context.table.ZX_EnumPrinters) {
      StartError(instance, IDS_INIT_FAILED);
    } else if ((context.os_type = context.table.ZX_OSType()) == 0) {
      StartError(instance, IDS_WRONG_SYSTEM);
    } else {
      // The options page reads and writes shell links on this thread.
      zp::ui::ComApartment com(zp::ui::ComApartment::Kind::kCom);
      zp::qnadmin::MainWnd window(&context);
      if (window.Open()) exit_code = zp::ui::RunMessageLoop(nullptr, nullptr);
    }
  }
  RemoveStrayStartupShortcuts();
  return exit_code;
}
