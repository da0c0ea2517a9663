// Stand-in of the language monitor installer that setup starts with the command line
// " -install": it appends "command:<its command line>" to the file named by the
// environment variable ZP_LANGUAGE_MONITOR_LOG and ends.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char log[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("ZP_LANGUAGE_MONITOR_LOG", log, sizeof(log));
  if (length == 0 || length >= sizeof(log)) return 1;
  HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const std::string line = std::string("command:") + GetCommandLineA() + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
