// The print verb of the printer list tests' document type: appends one line to the file
// named by ZP_PRINT_LOG, "<default printer>|<arguments>", the default printer being the
// printer part of the profile's [windows] device entry, where the shell's print verb sends
// a document.
#include <windows.h>

#include <cstdio>
#include <string>

#include "apps/ui/portable/command_line.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char log[MAX_PATH] = "";
  if (!GetEnvironmentVariableA("ZP_PRINT_LOG", log, sizeof log)) return 1;
  char device[512] = "";
  GetProfileStringA("windows", "device", "", device, sizeof device);
  std::string printer = device;
  printer = printer.substr(0, printer.find(','));
  const std::string line =
      printer + "|" + zp::ui::ArgumentsOfCommandLine(GetCommandLineA()) + "\r\n";
  // Several documents may print one after another: the file is opened for appending.
  HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
