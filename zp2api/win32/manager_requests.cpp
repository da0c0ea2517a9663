#include "zp2api/win32/manager_requests.h"

#include <string>

#include "base/win32/library_folder.h"
#include "contracts/portable/client_records.h"
#include "zp2api/win32/record_access.h"

namespace zp {
namespace {

constexpr UINT kManagerProgramString = 2;  // "QNadmin.exe"
constexpr int kManagerStartTries = 15;
constexpr DWORD kManagerStartPauseMs = 1000;

HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnModule), &module);
  return module;
}

bool StartManager() {
  std::string folder = LibraryFolder(OwnModule());
  if (folder.empty()) return false;
  char program[MAX_PATH] = {};
  if (LoadStringA(OwnModule(), kManagerProgramString, program, sizeof program) <= 0) return false;
  std::string path = folder + program;
  std::string command = "\"" + path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int PostPrinterMessage(HWND target, UINT message, const char* printer, LPARAM lparam) {
  if (target == nullptr || !IsWindow(target)) return kZxNotAWindow;
  ATOM atom = 0;
  if (printer != nullptr && printer[0] != '\0') {
    atom = GlobalAddAtomA(printer);
    if (atom == 0) return -static_cast<int>(GetLastError());
  }
  if (!PostMessageA(target, message, static_cast<WPARAM>(atom) + kZxAtomMark, lparam)) {
    int result = -static_cast<int>(GetLastError());
    if (atom != 0) GlobalDeleteAtom(atom);
    return result;
  }
  return 0;
}

HWND FindManagerWindow(bool may_start) {
  HWND window = ManagerWindowFromRecord();
  if (window != nullptr || !may_start || !StartManager()) return window;
  for (int i = 0; i < kManagerStartTries && window == nullptr; ++i) {
    Sleep(kManagerStartPauseMs);
    window = ManagerWindowFromRecord();
  }
  return window;
}

}  // namespace zp
