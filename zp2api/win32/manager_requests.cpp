/*
 * Finds the manager window through the list record and, when the caller allows it, starts the
 * manager program from the library's own folder and polls for its window. StartManager builds the
 * path from that folder and a string resource, launches the program without waiting for it, and
 * reports only whether the launch succeeded.
 */
#include "zp2api/win32/manager_requests.h"

#include <string>

#include "base/win32/library_folder.h"
#include "contracts/portable/client_records.h"
#include "zp2api/win32/library_module.h"
#include "zp2api/win32/record_access.h"

namespace zp {
namespace {

constexpr UINT kManagerProgramString = 2;  // "QNadmin.exe"
constexpr int kManagerStartTries = 15;
constexpr DWORD kManagerStartPauseMs = 1000;

bool StartManager() {
  std::string folder = LibraryFolder(LibraryModule());
  // Without the library's folder no full path can be built, so nothing is started.
  if (folder.empty()) return false;
  char program[MAX_PATH] = {};
  if (LoadStringA(LibraryModule(), kManagerProgramString, program, sizeof program) <= 0)
    return false;
  std::string path = folder + program;
  // The quoted path keeps a folder name with spaces as one argument; command.data() gives
  // CreateProcessA the writable buffer it requires.
  std::string command = "\"" + path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                      &startup, &process))
    return false;
  // The manager is never waited on, so both handles are closed at once rather than held.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

HWND FindManagerWindow(bool may_start) {
  HWND window = ManagerWindowFromRecord();
  // Returns the window the record already names, or null when starting is not allowed or the
  // launch failed.
  if (window != nullptr || !may_start || !StartManager()) return window;
  // Ends as soon as the record names a window; a manager that never publishes one costs about 15 s
  // before null comes back.
  for (int i = 0; i < kManagerStartTries && window == nullptr; ++i) {
    Sleep(kManagerStartPauseMs);
    window = ManagerWindowFromRecord();
  }
  return window;
}

}  // namespace zp
