// Stand-in of the generic uninstaller that the suite's setup program registers in
// `UninstallString`: the suite's uninstaller starts it with the command line from " -f" on
// and waits for it, then decides from the registry whether it removed the suite.
//
// It shows its confirmation window, titled "ファイル削除の確認", for as long as it runs, and
// is steered by its environment (it inherits the uninstaller's):
//   ZP_GENERIC_UNINSTALL_LOG      file to which it appends "command:<its command line>" and,
//                                 for each path of ZP_GENERIC_UNINSTALL_PROBE (';' between
//                                 paths), "present:<path>" or "absent:<path>"
//   ZP_GENERIC_UNINSTALL_HOLD     "1": keeps the window open until it is sent WM_CLOSE
//                                 (at most 120 s), as a user who has not answered yet
//   ZP_GENERIC_UNINSTALL_OUTCOME  "remove": deletes the key HKLM SOFTWARE\Kelvo\Zerapath\Install
//                                 with its subkeys, as a confirmed removal does; anything
//                                 else: changes nothing, as a cancelled one
#include <windows.h>

#include <string>

namespace {

std::string Environment(const char* name) {
  char value[2048];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
  return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

void AppendLine(const std::string& log, const std::string& line) {
  HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

void DeleteTree(HKEY root, const std::string& key) {
  for (int guard = 0; guard < 1000; ++guard) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
    char name[MAX_PATH];
    DWORD length = sizeof(name);
    const LONG error = RegEnumKeyExA(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    if (error != ERROR_SUCCESS) break;
    DeleteTree(root, key + "\\" + std::string(name, length));
  }
  RegDeleteKeyA(root, key.c_str());
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE || (message == WM_TIMER && wparam == 1)) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::string log = Environment("ZP_GENERIC_UNINSTALL_LOG");
  if (!log.empty()) {
    AppendLine(log, std::string("command:") + GetCommandLineA());
    const std::string probes = Environment("ZP_GENERIC_UNINSTALL_PROBE");
    size_t start = 0;
    while (start < probes.size()) {
      size_t end = probes.find(';', start);
      if (end == std::string::npos) end = probes.size();
      const std::string path = probes.substr(start, end - start);
      if (!path.empty())
        AppendLine(log, (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? "present:"
                                                                                     : "absent:") +
                            path);
      start = end + 1;
    }
  }
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = "ZerapathGenericUninstallerStandIn";
  RegisterClassA(&window_class);
  HWND window = CreateWindowA(window_class.lpszClassName, "ファイル削除の確認",
                              WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 120, nullptr, nullptr,
                              instance, nullptr);
  if (Environment("ZP_GENERIC_UNINSTALL_HOLD") == "1" && window) {
    SetTimer(window, 1, 120000, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  }
  if (Environment("ZP_GENERIC_UNINSTALL_OUTCOME") == "remove")
    DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Install");
  if (window) DestroyWindow(window);
  if (!log.empty()) AppendLine(log, "ended");
  return 0;
}
