#include "agent/win32/agent_window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "agent/portable/agent_counts.h"
#include "agent/portable/client_user_table.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/qn_agent.h"
#include "agent/portable/request_dispatch.h"
#include "agent/portable/request_queue.h"
#include "agent/portable/window_tasks.h"
#include "agent/win32/agent_counts_record.h"
#include "agent/win32/agent_endpoints.h"
#include "agent/win32/agent_resources.h"
#include "agent/win32/agent_rpc_server.h"
#include "agent/win32/agent_rpc_window_link.h"
#include "agent/win32/device_kinds.h"
#include "agent/win32/tick_count_clock.h"
#include "agent/win32/win32_agent_host.h"
#include "base/win32/os_info.h"
#include "base/win32/thread_stack.h"

namespace zp {

namespace {

std::atomic<HWND> g_window{nullptr};
HINSTANCE g_instance = nullptr;
DWORD g_create_error = 0;
char g_class_name[64] = "QNAgntNTClass";

// The longest the window thread was busy with one message or one batch of tasks since the
// agent started (published with the agent's counts). The window thread only.
DWORD g_longest_busy_ms = 0;
// The last stop's times (the window thread writes them before it returns from the loop).
AgentStopTimes g_last_stop;

void NoteBusySince(DWORD start) {
  const DWORD spent = GetTickCount() - start;
  if (spent > g_longest_busy_ms) g_longest_busy_ms = spent;
}

void PublishCounts();

// The top of the message range the loop takes: the system's messages and the agent's own
// (QNAM_REQUEST_QUEUED to QNAM_LAST) lie below it.
constexpr UINT kLastLoopMessage = 0x600;
static_assert(QNAM_LAST < kLastLoopMessage);

// The work other threads hand to this thread, and the event that wakes the loop for it.
// The transport's dispatcher, the RPC server's threads and the service control handler
// run on the desktop the process started on, the window on the agent's own
// (service_desktop.h): their hand-offs do not go by window message.
HANDLE WakeEvent() {
  static const HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return wake;
}

// Kept to the end of the process, never destroyed: a device's end that finishes after the
// loop gave up waiting for it may still post here (WindowPost), and the run time destroys
// function-local statics at exit while such a thread runs.
WindowTasks& Tasks() {
  static WindowTasks* const tasks = new WindowTasks([] { SetEvent(WakeEvent()); });
  return *tasks;
}

void DispatchQueuedRequests();

class WindowLink final : public AgentWindowLink {
 public:
  bool WindowExists() override {
    const HWND window = g_window.load();
    return window != nullptr && IsWindow(window);
  }
  void PostRequestQueued() override { Tasks().Post(&DispatchQueuedRequests); }
};

// The process-wide objects, made before the service starts.
struct AgentProcess {
  TickCountClock clock;
  QNRequestQueue queue;
  QNClientUserTable users;
  WindowLink link;
  AgentRequestService service{clock, queue, users, link};
  Win32AgentHost host;
  DeviceFactory factory;
  std::unique_ptr<QNAgent> agent;

  // The agent object, made on first use.
  QNAgent& Agent() {
    if (!agent) {
      RegisterDeviceKinds(factory);
      // The devices' answers to discovery and the model check come back through the
      // window thread's task queue.
      agent = std::make_unique<QNAgent>(
          clock, host, host, factory,
          [](std::function<void()> work, std::function<void()> drop) {
            return Tasks().Post(std::move(work), std::move(drop));
          });
    }
    return *agent;
  }
};

// Kept to the end of the process, as Tasks(): what a late device end or an RPC thread
// reaches through it (the agent object, its clock, the request queue) stays.
AgentProcess& Process() {
  static AgentProcess* const process = new AgentProcess;
  return *process;
}


void DispatchQueuedRequests() { Process().service.DispatchAgentRequests(); }

void PublishCounts() {
  AgentCounts counts = CountAgent(Process().Agent(), Process().queue.Size());
  counts.window_longest_ms = g_longest_busy_ms;
  PublishAgentCounts(counts);
}

void CarryOutRpcCall(UINT message, WPARAM wparam, WindowTasks::Answer answer) {
  HandleRpcWindowMessage(message, wparam, Process().Agent(), Process().users, std::move(answer));
}

// How long the end of the loop waits for the RPC listener to end, and for the devices to
// end (a control-protocol bind in progress takes up to its two 3000 ms transmissions).
constexpr DWORD kRpcShutdownWaitMs = 10000;
constexpr uint32_t kDeviceEndWaitMs = 10000;

// The agent's stop runs in steps of about this long, each a task of the window's thread
// among its other work (the clients' requests, what other threads hand it), so that the
// stop of a thousand printers never holds the window; the window goes after the last one.
constexpr uint32_t kStopStepMs = 20;
bool g_stopping = false;  // the window thread only
DWORD g_stop_start = 0;

void NoteStopStep(DWORD start) {
  const DWORD spent = GetTickCount() - start;
  g_last_stop.longest_step_ms = std::max(g_last_stop.longest_step_ms, spent);
  g_last_stop.steps_ms += spent;
  ++g_last_stop.steps;
}

void StopStep() {
  const DWORD start = GetTickCount();
  const bool done = Process().Agent().StopPart(kStopStepMs);
  NoteStopStep(start);
  if (done) {
    if (const HWND window = g_window.load()) DestroyWindow(window);
    return;
  }
  // Behind what waits already; should the queue be closed (the window gone some other
  // way), the end of the loop stops what is left.
  Tasks().Post(&StopStep);
}

void BeginStop() {
  if (g_stopping) return;
  g_stopping = true;
  g_last_stop = AgentStopTimes{};
  g_stop_start = GetTickCount();
  StopStep();
}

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
  g_stopping = false;  // a window made again in the same process stops again
  AgentProcess& p = Process();
  const int32_t result = StartAgentEndpoints(p.service, p.host);
  if (result < 0) {
    g_window = nullptr;
    KillTimer(window, kAgentTimerId);
    g_create_error = static_cast<DWORD>(-result);
    return -1;
  }
  p.service.SetAgentObject(&p.Agent());
  Tasks().Open();
  // The RPC server's outcome does not stop the agent: without it the print monitor's
  // events and the alert stream are missing, and the timer starts it again.
  static const AgentRpcCallbacks callbacks = WindowRpcCallbacks(Tasks(), &CarryOutRpcCall);
  uint32_t server_version = 0, server_size = 0;
  RegisterAgentCallbacks(&server_version, &server_size, &callbacks);
  return 0;
}

LRESULT CALLBACK AgentWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return OnAgentCreate(window);
    case WM_CLOSE:
      // The window goes once the agent's stop, in steps, has ended every queue and device.
      KillTimer(window, kAgentTimerId);
      StopRpcServer();
      BeginStop();
      return 0;
    case WM_DESTROY:
      g_window = nullptr;
      Tasks().Close();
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
        PublishCounts();
      }
      return 0;
    case WM_WININICHANGE: {
      const char* section = reinterpret_cast<const char*>(lparam);
      if (section && lstrcmpiA(section, "devices") == 0) Process().Agent().RefreshPrinters();
      return 0;
    }
    case QNAM_REQUEST_QUEUED:
      // The dispatcher hands its requests over through the task queue; a posted 0x500
      // still runs them, as the window's message table has it.
      Process().service.DispatchAgentRequests();
      return 0;
    default:
      // The RPC server's calls come through the task queue, never as messages: the rest of
      // the agent's range (up to QNAM_LAST) answers 0, whoever posts it.
      if (message >= QNAM_CHECK_PORT_MODEL && message <= QNAM_LAST) return 0;
      return DefWindowProcA(window, message, wparam, lparam);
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
  // The window's thread lives as long as the agent and mostly waits: what the system made
  // resident of its stack and the agent's start did not use goes back.
  ReleaseUnusedStack();
  MSG message = {};
  for (;;) {
    // The work first: what it posts (WM_QUIT after a close) is taken below before waiting.
    DWORD busy = GetTickCount();
    Tasks().RunPending();
    NoteBusySince(busy);
    // One look at the whole queue until it is empty: a message another thread sends is
    // carried out inside the look, and a WM_QUIT it posts is taken by the same look. (Two
    // looks over two ranges could leave a WM_QUIT posted during the second one unseen
    // before the wait, which wakes only for what came after the last look.)
    bool quit = false;
    busy = GetTickCount();
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      quit = message.message == WM_QUIT;
      if (quit) break;
      // Messages above the loop's range are nobody's: taken away, so that they do not
      // wake the wait below again and again.
      if (message.message > kLastLoopMessage) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
      // A message sent from another thread is carried out inside the look: each look with
      // what it carried out counts as one.
      NoteBusySince(busy);
      busy = GetTickCount();
    }
    if (quit) break;
    const HANDLE wake = WakeEvent();
    MsgWaitForMultipleObjects(1, &wake, FALSE, INFINITE, QS_ALLINPUT);
  }
  Tasks().Close();
  AgentProcess& p = Process();
  ShutdownRpcServer(kRpcShutdownWaitMs);
  // What the steps left (all of it when the window went without WM_CLOSE), in one step.
  if (!g_stopping) {
    g_last_stop = AgentStopTimes{};
    g_stop_start = GetTickCount();
  }
  const DWORD last_step = GetTickCount();
  p.Agent().Stop();
  NoteStopStep(last_step);
  // The devices end on the end pool and their own work: a printer wait in progress gives
  // up at its next step (a bind in its own time). Their libraries stay until they have; a
  // device still ending when the bound runs out keeps them loaded until the process ends.
  if (p.Agent().WaitForDeviceEnds(kDeviceEndWaitMs)) {
    g_last_stop.devices_ended_ms = static_cast<long>(GetTickCount() - g_stop_start);
    ShutdownDeviceKinds();
  } else {
    g_last_stop.devices_ended_ms = -1;
  }
  p.service.SetAgentObject(nullptr);
  StopAgentEndpoints(p.service, p.host);
  ClosePublishedAgentCounts();
  UnregisterClassA(g_class_name, g_instance);
  return message.wParam;
}

void CloseAgentWindow() {
  // Queued for the window thread, which closes its window as WM_CLOSE does.
  Tasks().Post([] {
    if (const HWND window = g_window.load()) SendMessageA(window, WM_CLOSE, 0, 0);
  });
}

AgentStopTimes LastAgentStopTimes() { return g_last_stop; }

bool ReadAgentObject(std::function<void(QNAgent&)> read, DWORD timeout_ms) {
  return Tasks().RunAndWait(
             [read = std::move(read)](WindowTasks::Answer answer) {
               read(Process().Agent());
               answer(0);
             },
             std::chrono::milliseconds(timeout_ms)) == 0;
}

}  // namespace zp
