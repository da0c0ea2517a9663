// QNAgntNT: the agent as a Windows NT service. Started by the service control manager it
// runs the agent window and its loop on the service thread; "-install" and "-remove" (or
// "/install", "/remove", any letter case) install and remove its service entry.
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "agent/win32/agent_resources.h"
#include "agent/win32/agent_window.h"
#include "agent/win32/service_desktop.h"

namespace zp {

namespace {

constexpr char kServiceName[] = "QNAgntNT";
constexpr char kDisplayName[] = "Zerapath";
constexpr DWORD kServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;

HINSTANCE g_instance = nullptr;
int g_show_command = SW_SHOWDEFAULT;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
DWORD g_current_state = SERVICE_START_PENDING;
// Set by a stop control (or a failed status report). The service accepts the stop as soon
// as it reports running, which is before the agent's window exists: a stop that comes then
// finds no window to close, and the service thread ends the agent itself once it has one.
std::atomic<bool> g_stop_requested{false};

// Asks the agent to stop: its window is closed now, or, while it has none yet, as soon as
// it is created. The flag is set before the window is looked at, and the service thread
// creates the window before it reads the flag, so one of the two always closes it.
void RequestAgentStop() {
  g_stop_requested = true;
  CloseAgentWindow();
}

// Console texts go to the standard output the program was given (none for a service).
void Print(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (n <= 0) return;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text, static_cast<DWORD>(n < static_cast<int>(sizeof(text)) ? n : sizeof(text) - 1),
            &written, nullptr);
}

// The text of an error: the agent's own for 1073 and 1063, else the system's message
// without its final line break as "text (0x...)", or empty when that does not fit.
const char* ServiceErrorText(DWORD error, char* buffer, size_t size) {
  buffer[0] = '\0';
  if (error == ERROR_SERVICE_EXISTS) {
    LoadStringA(g_instance, IDS_AGENT_EXISTS, buffer, static_cast<int>(size));
    return buffer;
  }
  if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    LoadStringA(g_instance, IDS_AGENT_NOT_FROM_SCM, buffer, static_cast<int>(size));
    return buffer;
  }
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, LANG_NEUTRAL, reinterpret_cast<char*>(&text), 0, nullptr);
  // Room for " (0x", eight hex digits, ")" and the NUL after the text.
  constexpr size_t kCodeSuffixSize = 14;
  if (length && text && length + kCodeSuffixSize <= size) {
    size_t n = length;
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    text[n] = '\0';
    std::snprintf(buffer, size, "%s (0x%lx)", text, static_cast<unsigned long>(error));
  }
  if (text) LocalFree(text);
  return buffer;
}

void ShowError(DWORD error) {
  char caption[128] = "";
  LoadStringA(g_instance, IDS_AGENT_CAPTION, caption, sizeof(caption));
  char text[256];
  MessageBoxA(nullptr, ServiceErrorText(error, text, sizeof(text)), caption,
              MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
}

BOOL ReportServiceStatus(DWORD state, DWORD win32_exit, DWORD specific_exit, DWORD check_point,
                         DWORD wait_hint) {
  SERVICE_STATUS status = {};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  status.dwWin32ExitCode = specific_exit ? ERROR_SERVICE_SPECIFIC_ERROR : win32_exit;
  status.dwServiceSpecificExitCode = specific_exit;
  status.dwCheckPoint = check_point;
  status.dwWaitHint = wait_hint;
  g_current_state = state;
  const BOOL ok = SetServiceStatus(g_status_handle, &status);
  if (!ok) RequestAgentStop();
  return ok;
}

void WINAPI ServiceCtrlHandler(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      ReportServiceStatus(SERVICE_STOP_PENDING, NO_ERROR, 0, 1, 10000);
      RequestAgentStop();
      return;
    case SERVICE_CONTROL_SHUTDOWN:
      return;
    default:
      ReportServiceStatus(g_current_state, NO_ERROR, 0, 0, 0);
      return;
  }
}

void WINAPI ServiceMain(DWORD, char**) {
  // The agent's windows go on a desktop of the service's own; should that fail, they stay
  // on the one the service was started on.
  EnterServiceDesktop();
  g_status_handle = RegisterServiceCtrlHandlerA(kServiceName, &ServiceCtrlHandler);
  if (!g_status_handle) return;
  if (!ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, 0, 1, 2000) ||
      !ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, 0, 2, 5000) ||
      !ReportServiceStatus(SERVICE_RUNNING, NO_ERROR, 0, 0, 0)) {
    ReportServiceStatus(SERVICE_STOPPED, GetLastError(), 0, 0, 0);
    return;
  }
  // Stopped before the agent started: nothing to start.
  if (g_stop_requested) {
    ReportServiceStatus(SERVICE_STOPPED, NO_ERROR, 0, 0, 0);
    return;
  }
  if (!CreateAgentWindow(g_instance, g_show_command)) {
    ReportServiceStatus(SERVICE_STOPPED, GetLastError(), 0, 0, 0);
    return;
  }
  // Stopped while the agent started, before its window existed.
  if (g_stop_requested) CloseAgentWindow();
  RunAgentMessageLoop();
  ReportServiceStatus(SERVICE_STOPPED, NO_ERROR, 0, 0, 0);
}

void InstallAgentService() {
  char path[MAX_PATH + 2];
  const DWORD length = GetModuleFileNameA(nullptr, path + 1, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    ShowError(length ? ERROR_FILENAME_EXCED_RANGE : GetLastError());
    return;
  }
  // The image path is quoted, so that a path with blanks names only this program.
  char image[MAX_PATH + 4];
  std::snprintf(image, sizeof(image), "\"%s\"", path + 1);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    ShowError(GetLastError());
    return;
  }
  SC_HANDLE service = CreateServiceA(manager, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                     kServiceType, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     image, nullptr, nullptr, "Spooler\0", nullptr, nullptr);
  if (service) {
    Print("%s installed.\n", kDisplayName);
    CloseServiceHandle(service);
  } else {
    ShowError(GetLastError());
  }
  CloseServiceHandle(manager);
}

void RemoveAgentService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    ShowError(GetLastError());
    return;
  }
  SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
  if (!service) {
    ShowError(GetLastError());
    CloseServiceHandle(manager);
    return;
  }
  SERVICE_STATUS status = {};
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    Print("Stopping %s.", kDisplayName);
    Sleep(1000);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOP_PENDING) {
      Print(".");
      Sleep(1000);
    }
    if (status.dwCurrentState == SERVICE_STOPPED)
      Print("\n%s stopped.\n", kDisplayName);
    else
      Print("\n%s failed to stop.\n", kDisplayName);
  }
  if (DeleteService(service))
    Print("%s removed.\n", kDisplayName);
  else
    ShowError(GetLastError());
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

}  // namespace

int AgentWinMain(HINSTANCE instance, HINSTANCE, char* command_line, int show_command) {
  g_instance = instance;
  g_show_command = show_command;
  const char* line = command_line ? command_line : "";
  if (std::strlen(line) < 2 || (line[0] != '-' && line[0] != '/')) {
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(kServiceName), &ServiceMain},
                                    {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
      const DWORD error = GetLastError();
      ShowError(error);
      ExitProcess(error);
    }
    return 0;
  }
  if (lstrcmpiA(line + 1, "install") == 0) {
    InstallAgentService();
  } else if (lstrcmpiA(line + 1, "remove") == 0) {
    RemoveAgentService();
  } else {
    Print("%s -install          to install the service\n", kServiceName);
    Print("%s -remove           to remove the service\n", kServiceName);
    Print("\nStartServiceCtrlDispatcher being called.\n");
    Print("This may take several seconds.  Please wait.\n");
  }
  return 0;
}

}  // namespace zp

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show_command) {
  return zp::AgentWinMain(instance, previous, command_line, show_command);
}
