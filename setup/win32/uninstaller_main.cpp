// ZP2Unins.exe: the suite's uninstaller (setup/win32/uninstaller.h). It ends at once while
// the generic uninstaller's confirmation of another run is open.
#include <windows.h>

#include "setup/win32/uninstaller.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (FindWindowA(nullptr, zp::setup::kGenericConfirmationTitle)) return 0;
  zp::setup::Uninstaller uninstaller;
  uninstaller.Run();
  return 0;
}
