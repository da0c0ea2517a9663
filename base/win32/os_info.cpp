/*
 * Reports the Windows family from the version the system reports, and fills the computer name once
 * per process.
 */
#include "base/win32/os_info.h"

#include <windows.h>

#include <mutex>

namespace zp {
namespace {

char g_computer_name[32];
std::once_flag g_computer_name_once;

}  // namespace

int GetOSType() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return 0;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 1;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) return 2;
  return 0;
}

void InitComputerName() {
  std::call_once(g_computer_name_once, [] {
    DWORD size = sizeof(g_computer_name);
    // On failure the name is the empty text, and the last byte is forced to NUL either way.
    if (!GetComputerNameA(g_computer_name, &size)) g_computer_name[0] = '\0';
    g_computer_name[sizeof(g_computer_name) - 1] = '\0';
  });
}

const char* OwnComputerName() {
  InitComputerName();
  return g_computer_name;
}

}  // namespace zp
