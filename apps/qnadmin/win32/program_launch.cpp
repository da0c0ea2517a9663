/*
 * Starts the suite's other programs, or brings forward the one already open. ShowOrStart looks for
 * a top-level window by its exact title and, only when none is found, passes the command line to
 * RunProgram. RunProgram starts the process on the manager's own desktop and waits for it to be
 * ready for input. The printer-list and status-monitor helpers build the title and command line
 * from the program's path in the manager's folder.
 */
#include "apps/qnadmin/win32/program_launch.h"

#include <vector>

#include "base/win32/library_folder.h"

namespace zp::qnadmin {
namespace {

// RunProgram goes on after this long even if the new process never becomes idle.
constexpr DWORD kIdleWaitMs = 15000;

// "WinSta0\<desktop>" of the calling thread: the user's desktop, where the manager itself
// runs ("WinSta0\Default" on Windows; under Wine the shell's desktop has a name of its own).
std::string OwnDesktop() {
  // Passing sizeof name - 1 keeps the last byte zero, so the name stays terminated.
  char name[256] = "";
  DWORD needed = 0;
  HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
  if (!desktop || !GetUserObjectInformationA(desktop, UOI_NAME, name, sizeof name - 1, &needed) ||
      name[0] == '\0')
    return "WinSta0\\Default";
  return std::string("WinSta0\\") + name;
}

// Only a space triggers quoting: "C:\Program Files\QNlist.exe" gets quotes so that CreateProcessA
// does not split the path at the space.
std::string QuotedIfBlank(const std::string& path) {
  return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

}  // namespace

std::string SuiteProgramPath(const std::string& file) { return ModuleFolder(nullptr) + file; }

int RunProgram(const std::string& command_line, WORD show_command, PROCESS_INFORMATION* process) {
  std::string desktop = OwnDesktop();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // lpDesktop points into desktop, so that string must outlive the CreateProcessA call.
  startup.lpDesktop = &desktop[0];
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show_command;
  // CreateProcessA needs a writable, NUL-terminated command line, hence this copy.
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE,
                      nullptr, nullptr, &startup, &started))
    return 0;
  WaitForInputIdle(started.hProcess, kIdleWaitMs);
  CloseHandle(started.hThread);
  started.hThread = nullptr;
  if (process) {
    *process = started;
  } else {
    CloseHandle(started.hProcess);
  }
  return 1;
}

int ShowOrStart(const std::string& title, const std::string& command_line) {
  if (title.empty() || command_line.empty()) return 0;
  HWND window = FindWindowA(nullptr, title.c_str());
  if (!window) return RunProgram(command_line, SW_SHOWNORMAL);
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  GetWindowPlacement(window, &placement);
  const UINT shown = placement.showCmd;
  // Minimised placements get SW_RESTORE; any other state gets SW_SHOWNA, which shows the window
  // without activating it.
  const int command = shown == SW_SHOWMINIMIZED || shown == SW_MINIMIZE ||
                              shown == SW_SHOWMINNOACTIVE
                          ? SW_RESTORE
                          : SW_SHOWNA;
  if (IsIconic(window)) ShowWindow(window, command);
  SetForegroundWindow(window);
  return 1;
}

int ShowOrStartPrinterList(const std::string& program) {
  return ShowOrStart("Zerapath Vistrel", QuotedIfBlank(SuiteProgramPath(program)));
}

int ShowOrStartStatusMonitor(const std::string& program, const std::string& printer) {
  // With no printer name, no window is searched for and nothing starts.
  if (printer.empty()) return 0;
  return ShowOrStart("Zerapath (" + printer + ")",
                     QuotedIfBlank(SuiteProgramPath(program)) + " " + printer);
}

bool Agent95Running() { return FindWindowA(kAgent95Class, nullptr) != nullptr; }

}  // namespace zp::qnadmin
