#include "agent/win32/agent_window.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "agent/portable/client_user_table.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/qn_agent.h"
#include "agent/portable/request_dispatch.h"
#include "agent/portable/request_queue.h"
#include "agent/win32/agent_endpoints.h"
#include "agent/win32/agent_resources.h"
#include "agent/win32/agent_rpc_server.h"
#include "agent/win32/agent_rpc_window_link.h"
#include "agent/win32/device_kinds.h"
#include "agent/win32/tick_count_clock.h"
#include "agent/win32/win32_agent_host.h"
#include "base/win32/os_info.h"

namespace zp {

namespace {

std::atomic<HWND> g_window{nullptr};
HINSTANCE g_instance = nullptr;
DWORD g_create_error = 0;
char g_class_name[64] = "QNAgntNTClass";

// The top of the message range the loop takes: the system's messages and the agent's own
// (QNAM_REQUEST_QUEUED to QNAM_LAST) lie below it.
constexpr UINT kLastLoopMessage = 0x600;
static_assert(QNAM_LAST < kLastLoopMessage);

class WindowLink final : public AgentWindowLink {
 public:
  bool WindowExists() override {
    const HWND window = g_window.load();
    return window != nullptr && IsWindow(window);
  }
  void PostRequestQueued() override {
    const HWND window = g_window.load();
    if (window) PostMessageA(window, QNAM_REQUEST_QUEUED, 0, 0);
  }
};

// The process-wide objects, made before the service starts.
struct AgentProcess {
  TickCountClock clock;
  QNRequestQueue queue;
  QNClientUserTable users;
  WindowLink link;
  AgentRequestService service{clock, queue, users, link};
  Win32AgentHost host;
  QNDeviceFactory factory;
  std::unique_ptr<QNAgent> agent;

  // The agent object, made on first use.
  QNAgent& Agent() {
    if (!agent) {
      RegisterDeviceKinds(factory);
      agent = std::make_unique<QNAgent>(clock, host, host, factory);
    }
    return *agent;
  }
};

AgentProcess& Process() {
  static AgentProcess process;
  return process;
}

HWND CurrentWindow() { return g_window.load(); }

// How long the end of the loop waits for the RPC listener to end.
constexpr DWORD kRpcShutdownWaitMs = 10000;

LRESULT OnAgentCreate(HWND window) {
  InitComputerName();
  if (std::strlen(OwnComputerName()) >= 16) {
    g_create_error = ERROR_INVALID_COMPUTERNAME;
    return -1;
  }
  if (HMENU menu = GetSystemMenu(window, FALSE)) {
    DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
  }
  SetTimer(window, kAgentTimerId, kAgentTimerMs, nullptr);
  g_window = window;
  AgentProcess& p = Process();
  const int32_t result = StartAgentEndpoints(p.service, p.host);
  if (result < 0) {
    g_window = nullptr;
    KillTimer(window, kAgentTimerId);
    g_create_error = static_cast<DWORD>(-result);
    return -1;
  }
  p.service.SetAgentObject(&p.Agent());
  // The RPC server's outcome does not stop the agent: without it the print monitor's
  // events and the alert stream are missing, and the timer starts it again.
  static const AgentRpcCallbacks callbacks = WindowRpcCallbacks(&CurrentWindow);
  uint32_t server_version = 0, server_size = 0;
  RegisterAgentCallbacks(&server_version, &server_size, &callbacks);
  return 0;
}

LRESULT CALLBACK AgentWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return OnAgentCreate(window);
    case WM_CLOSE:
      KillTimer(window, kAgentTimerId);
      StopRpcServer();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      g_window = nullptr;
      PostQuitMessage(0);
      return 0;
    case WM_ENDSESSION:
    case WM_QUERYOPEN:
      return 0;
    case WM_TIMER:
      // Only the agent's own timer: a posted WM_TIMER could carry a procedure address.
      if (wparam == kAgentTimerId && lparam == 0) {
        Process().Agent().OnTimer();
        TickDeviceKinds();
        TickRpcServer();
      }
      return 0;
    case WM_WININICHANGE: {
      const char* section = reinterpret_cast<const char*>(lparam);
      if (section && lstrcmpiA(section, "devices") == 0) Process().Agent().RefreshPrinters();
      return 0;
    }
    case QNAM_REQUEST_QUEUED:
      Process().service.DispatchAgentRequests();
      return 0;
    default: {
      // The RPC server's messages carry its records by cookie; the rest of the agent's
      // range (up to QNAM_LAST) answers 0.
      LRESULT result = 0;
      if (message >= QNAM_CHECK_PORT_MODEL && message <= QNAM_LAST) {
        HandleRpcWindowMessage(message, wparam, Process().Agent(), Process().users, &result);
        return result;
      }
      return DefWindowProcA(window, message, wparam, lparam);
    }
  }
}

}  // namespace

HWND CreateAgentWindow(HINSTANCE instance, int show_command) {
  AgentProcess& p = Process();
  const int32_t started = p.Agent().Start();
  if (started < 0) {
    SetLastError(static_cast<DWORD>(-started));
    return nullptr;
  }
  // The names come from the string table; the built-in ones stand when it has none.
  char text[64];
  if (LoadStringA(instance, IDS_AGENT_WINDOW_CLASS, text, sizeof(text)) > 0)
    std::memcpy(g_class_name, text, sizeof(text));
  char title[64] = "QNAgntNT";
  if (LoadStringA(instance, IDS_AGENT_WINDOW_TITLE, text, sizeof(text)) > 0)
    std::memcpy(title, text, sizeof(text));
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = &AgentWindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.lpszClassName = g_class_name;
  if (!RegisterClassA(&window_class)) {
    const DWORD error = GetLastError();
    p.Agent().Stop();
    SetLastError(error);
    return nullptr;
  }
  g_create_error = 0;
  // A captioned window with a system menu, created minimised and not visible; ShowWindow
  // below applies the service's show command.
  constexpr DWORD kWindowStyle = WS_MINIMIZE | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU;
  HWND window = CreateWindowExA(0, g_class_name, title, kWindowStyle, CW_USEDEFAULT, SW_MINIMIZE,
                                CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
  if (!window) {
    const DWORD error = g_create_error ? g_create_error : GetLastError();
    p.service.SetAgentObject(nullptr);
    p.Agent().Stop();
    UnregisterClassA(g_class_name, instance);
    SetLastError(error);
    return nullptr;
  }
  ShowWindow(window, show_command);
  g_instance = instance;
  return window;
}

WPARAM RunAgentMessageLoop() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, kLastLoopMessage) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  AgentProcess& p = Process();
  ShutdownRpcServer(kRpcShutdownWaitMs);
  p.Agent().Stop();
  ShutdownDeviceKinds();
  p.service.SetAgentObject(nullptr);
  StopAgentEndpoints(p.service, p.host);
  UnregisterClassA(g_class_name, g_instance);
  return message.wParam;
}

void CloseAgentWindow() {
  const HWND window = g_window.load();
  if (window) PostMessageA(window, WM_CLOSE, 0, 0);
}

}  // namespace zp
