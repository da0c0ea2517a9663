// QNMib.dll: the SNMP MIB access library. All SNMP work runs on the thread of the hidden,
// minimized window "QNMib": entry points hand their calls to it with SendMessage, socket
// events and timer ticks are its messages, and every callback runs on it. The engine in
// mib/portable/ is therefore touched by that one thread only and needs no lock.
//
// The library may run inside a service, so its failure texts go to the debugger, never
// to a message box that nobody could close.
#include <winsock.h>
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>

#include "mib/portable/community_table.h"
#include "mib/portable/module_registry.h"
#include "mib/portable/request_engine.h"
#include "mib/portable/session_layer.h"
#include "mib/portable/timer_service.h"
#include "mib/portable/trace_log.h"
#include "mib/portable/trap_delivery.h"
#include "mib/win32/job_notify_listener.h"
#include "mib/win32/module_loader.h"
#include "mib/win32/rymib_entry_points.h"
#include "mib/win32/window_thread_seam.h"
#include "mib/win32/winsock_transport.h"
#include "base/win32/registry_values.h"
#include "base/win32/thread_stack.h"

namespace zp {
namespace {

constexpr char kWindowClass[] = "QNMibClass";
constexpr char kWindowTitle[] = "QNMib";
// TimerProc posts this on each Windows timer tick, so the timer service runs in the same message
// queue as every other event.
constexpr UINT kTickMessage = 0x4C8;
constexpr UINT_PTR kWindowsTimerId = 200;
constexpr DWORD kThreadStack = 16384;
// WaitWhile polls the thread status at this interval.
constexpr DWORD kPollMilliseconds = 20;
constexpr DWORD kThreadWaitLimit = 10000;  // the window thread starts or ends within this

// Call messages of the window.
enum : UINT {
  kMsgStart = 0x901,  // the rest of RyMibInitialize, on the window thread
  kMsgRegisterTrap = 0x902,
  kMsgUnregisterTrap = 0x903,
  kMsgSetTimeout = 0x904,
  kMsgOpen = 0x905,
  kMsgClose = 0x906,
  kMsgGet = 0x907,
  kMsgSet = 0x908,
  kMsgGetByOid = 0x909,
  kMsgWalk = 0x910,
  kMsgGetByOidAlias = 0x911,
  kMsgAddCommunity = 0x912,
  kMsgSetByOid = 0x913,
  kMsgOpenJobNotify = 0x914,
  kMsgCloseJobNotify = 0x915,
  kMsgStop = 0x916,  // the teardown of RyMibTerminate, on the window thread
};

// RyMibInitialize returns this when the library is already marked initialised, and RyMibTerminate
// returns it when the library is not.
constexpr int32_t kNotInitialisedOrTwice = static_cast<int32_t>(0x80045002u);
constexpr int32_t kSetTimeoutEarly = static_cast<int32_t>(0x80045003u);
constexpr int32_t kRegisterTrapRefused = static_cast<int32_t>(0x80045004u);
constexpr int32_t kNoTrapRegistered = static_cast<int32_t>(0x80045005u);
constexpr int32_t kOpenEarly = static_cast<int32_t>(0x80045006u);

// The message trace's sink: the debugger, time-stamped with the multimedia timer.
class DebuggerSink : public TraceSink {
 public:
  // Trace lines go to the debugger only, never to a window.
  void Write(const char* line) override { OutputDebugStringA(line); }
  uint32_t NowMilliseconds() override { return timeGetTime(); }
};

// A call's arguments, passed by address in WPARAM; the caller waits in SendMessage.
struct RequestCall {
  uint32_t session;
  uint16_t community;
  uint16_t count;
  // Points to MibObjectHandle, MibVarEntry or MibRowEntry items, depending on the call message. It
  // is null for a walk.
  const void* objects;
  // Only a walk uses this field.
  MibObjectHandle column;
  // Only one of response and row is set: Get and Set use response, the row calls and Walk use row.
  MibResponseCallback response;
  MibRowCallback row;
  uintptr_t context;
};
struct OpenCall {
  uint32_t mode;
  uint32_t max_outstanding;
  const DeviceAddressPair* address;
  uint32_t* session;
};
struct StartCall {
  // The states are read and then written back: each entry's state is replaced by what the
  // transport reports.
  uint16_t count;
  MibProtoState* states;
};

// Holds the whole library state in one global. Members are declared so that each is constructed
// after the ones it uses: the transport reports datagrams to this object, the sessions use the
// transport and timers, and the engine uses the sessions, modules, communities and trace.
class Library : public DatagramReceiver {
 public:
  Library()
      : transport_(*this), sessions_(transport_, timers_), trace_(&sink_),
        engine_(sessions_, modules_, communities_, trace_) {
    // The critical section guards AdmitStart only.
    InitializeCriticalSection(&start_lock_);
  }
  ~Library() { DeleteCriticalSection(&start_lock_); }

  // DllMain sets this. It serves as the window's instance and as the base for finding the
  // definition modules.
  HMODULE module = nullptr;
  volatile LONG thread_status = 0;  // 0 none, 1 starting, 2 running its message loop
  // The window thread stores this before setting the status to 2 and clears it before setting the
  // status back to 0.
  HWND window = nullptr;
  // Set on the calling thread after Start succeeds and cleared after Stop succeeds; the window
  // thread also reads it.
  bool initialised = false;

  // Admits one caller to start the window thread: the status moves from none to starting
  // in one step, so of two calls at once only one starts a thread.
  bool AdmitStart();
  LRESULT Handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnRecordDatagram(uint32_t number, const DeviceAddressPair* from, const uint8_t* data,
                        size_t size, int32_t status) override;

 private:
  int32_t Start(StartCall* call);
  int32_t Stop();
  int32_t RegisterTrap(MibTrapCallback callback, uintptr_t context);
  int32_t UnregisterTrap();
  void ReadCommunitySettings();

  CRITICAL_SECTION start_lock_;
  DebuggerSink sink_;
  TimerService timers_;
  WinsockTransport transport_;
  SessionLayer sessions_;
  ModuleRegistry modules_;
  ModuleLoader loader_;
  CommunityTable communities_;
  TraceLog trace_;
  RequestEngine engine_;
  JobNotifyListener jobs_;
  bool sessions_started_ = false;
  bool trap_registered_ = false;
  // The transport record number of the trap listener; 0 means no listener is open.
  uint32_t trap_record_ = 0;
  MibTrapCallback trap_callback_ = nullptr;
  uintptr_t trap_context_ = 0;
};

// The single instance is built when the DLL loads, and DllMain later stores its module handle into
// it.
Library g_library;
// When set, RyMibInitialize calls this after a start is admitted and before the thread is created.
WindowThreadAdmittedHook g_admitted_hook = nullptr;

// Runs on the window thread and only posts a tick message, so each tick is handled in queue order
// with the other messages.
void CALLBACK TimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  if (id == kWindowsTimerId) PostMessageA(hwnd, kTickMessage, 0, 0);
}

bool Library::AdmitStart() {
  EnterCriticalSection(&start_lock_);
  // The read and the exchange happen under one lock, so two callers can never both see 0. The
  // interlocked write keeps the status coherent for readers outside the lock.
  bool admitted = thread_status == 0;
  if (admitted) InterlockedExchange(&thread_status, 1);
  LeaveCriticalSection(&start_lock_);
  return admitted;
}

void Library::ReadCommunitySettings() {
  // The preset community names are settings; absent values keep their defaults.
  char names[kPresetCommunities][kMaxCommunityLength + 2] = {};
  // A null entry marks a preset whose value was not read as a string.
  const char* presets[kPresetCommunities] = {};
  for (size_t i = 0; i < kPresetCommunities; ++i) {
    DWORD type = 0, size = sizeof(names[i]) - 1;
    if (ReadRegistryValue(HKEY_LOCAL_MACHINE, kMibSettingsKey, kCommunitySettingNames[i], &type,
                          names[i], &size) == ERROR_SUCCESS &&
        type == REG_SZ)
      presets[i] = names[i];
  }
  communities_.Reset(presets);
}

int32_t Library::Start(StartCall* call) {
  // The timer of the timer service lives on this window; a later initialisation of the
  // same load sets it again on its new window.
  if (!SetTimer(window, kWindowsTimerId, kTickMilliseconds, TimerProc)) {
    OutputDebugStringA("MIBDBUG: SetTimer( )失敗\n");
    return kMibNotRunning;
  }
  // Timers left from an earlier initialisation of the same load are cleared before anything new
  // can be scheduled.
  timers_.Clear();
  uint16_t types[64];
  uint32_t states[64];
  // At most 64 protocol states are passed on. For example, a count of 70 starts the first 64 and
  // leaves the states of the other 6 as the caller wrote them.
  uint16_t count = call->count > 64 ? 64 : call->count;
  for (uint16_t i = 0; i < count; ++i) {
    types[i] = call->states[i].addrType;
    states[i] = call->states[i].state;
  }
  int32_t transports = transport_.Start(window, count, types, states);
  // Each entry's state is copied back to the caller's array, so the caller sees what the transport
  // reported.
  for (uint16_t i = 0; i < count; ++i) call->states[i].state = states[i];
  char text[256];
  // The transport's result only goes to the debugger; Start carries on either way.
  if (transports != kMibOk) {
    std::snprintf(text, sizeof(text),
                  "MIBDBUG: WinsockTransport::Start関数は負のエラー番号 0x%08lX を返しました。\n",
                  static_cast<unsigned long>(transports));
  } else {
    std::snprintf(text, sizeof(text),
                  "◆MIBDBUG: WinsockTransport::Start\n  - count = %d\n  - states = "
                  "0x%08lX\n  +- states[0].addrType = %d\n   - states[0].state = "
                  "%d\n  - module = %d\n",
                  call->count, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(call->states)),
                  call->count ? call->states[0].addrType : 0,
                  call->count ? static_cast<int>(call->states[0].state) : 0,
                  static_cast<int>(reinterpret_cast<uintptr_t>(module)));
  }
  OutputDebugStringA(text);
  // The engine, trap registration, trace switch and communities are reset before the sessions
  // start, so a new initialisation begins without state from the previous one.
  engine_.Reset();
  trap_registered_ = false;
  trap_callback_ = nullptr;
  // Logging is on when the key Logging in section Mib of rylink.ini is nonzero. A file name
  // without a path is looked up in the Windows directory.
  trace_.set_enabled(GetPrivateProfileIntA("Mib", "Logging", 0, "rylink.ini") != 0);
  ReadCommunitySettings();
  int32_t r = sessions_.Start(&engine_);
  // A session layer that was already started counts as success, so a repeated initialisation in
  // the same load goes on.
  if (r != kMibOk && r != kMibSessionsStartedTwice) return r;
  sessions_started_ = true;
  modules_.Clear();
  // The load result is not checked: modules that fail leave the registry holding whatever did
  // load.
  loader_.Load(module, modules_);
  return kMibOk;
}

int32_t Library::Stop() {
  // Teardown roughly reverses Start. Sessions go before the trap and job listeners, the transport
  // stops only after the records that use it are closed, and the Windows timer is killed last.
  engine_.CloseAll();
  int32_t result = sessions_.Stop();
  if (trap_record_) transport_.CloseRecord(trap_record_);
  trap_record_ = 0;
  trap_registered_ = false;
  trap_callback_ = nullptr;
  jobs_.Close();
  // The registry holds table pointers taken from the modules, so it is emptied before the modules
  // are freed.
  modules_.Clear();
  loader_.Unload();
  int32_t stopped = transport_.Stop();
  // The first failure is reported: a session layer error takes precedence over a transport error.
  if (result == kMibOk) result = stopped;
  timers_.Clear();
  KillTimer(window, kWindowsTimerId);
  return result;
}

int32_t Library::RegisterTrap(MibTrapCallback callback, uintptr_t context) {
  // Only one registration may exist at a time; a second is refused until UnregisterTrap.
  if (!initialised || trap_registered_) return kRegisterTrapRefused;
  // The listener is opened once, and only while the UDP transport runs. Without UDP, registration
  // still succeeds but no listener exists and no traps arrive.
  if (!trap_record_ && transport_.udp_running()) {
    int32_t r = transport_.OpenTrapListener(&trap_record_);
    if (r != kMibOk) {
      trap_record_ = 0;
      return r;
    }
  }
  if (!callback) return kMibNullCallback;  // the listener stays open; traps are dropped
  trap_registered_ = true;
  trap_callback_ = callback;
  trap_context_ = context;
  return kMibOk;
}

int32_t Library::UnregisterTrap() {
  if (!initialised || !trap_registered_) return kNoTrapRegistered;
  // Closing the listener here means the next RegisterTrap opens a new one.
  if (trap_record_) transport_.CloseRecord(trap_record_);
  trap_record_ = 0;
  trap_registered_ = false;
  trap_callback_ = nullptr;
  return kMibOk;
}

void Library::OnRecordDatagram(uint32_t number, const DeviceAddressPair* from,
                               const uint8_t* data, size_t size, int32_t status) {
  if (status != kMibOk || !data) return;  // a receive error carries no datagram
  // Datagrams on the trap listener go to the trap callback together with the engine's last error.
  // Every other record belongs to a session.
  if (number == trap_record_) {
    if (trap_callback_)
      DeliverTrap(modules_, communities_, trace_, engine_.last_error(), from, data, size,
                  trap_callback_, trap_context_);
    return;
  }
  sessions_.OnDatagram(number, from, data, size, status);
}

LRESULT Library::Handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Read once per message. Requests, trap registration, opening and adding a community need the
  // loop running, while close, unregistration, timeouts and job notification calls do not check
  // it.
  bool running = thread_status == 2;
  // Unpacks a RequestCall for the engine method that the message selects. Any kind other than the
  // four named ones is a walk.
  auto request = [&](int kind) -> int32_t {
    if (!running) return kMibNotRunning;
    auto* c = reinterpret_cast<RequestCall*>(wparam);
    switch (kind) {
      case kMsgGet:
        return engine_.Get(c->session, c->community, c->count,
                           static_cast<const MibObjectHandle*>(c->objects), c->response, c->context);
      case kMsgSet:
        return engine_.Set(c->session, c->community, c->count,
                           static_cast<const MibVarEntry*>(c->objects), c->response, c->context);
      case kMsgGetByOid:
        return engine_.GetByOid(c->session, c->community, c->count,
                                static_cast<const MibRowEntry*>(c->objects), c->row, c->context);
      case kMsgSetByOid:
        return engine_.SetByOid(c->session, c->community, c->count,
                                static_cast<const MibRowEntry*>(c->objects), c->row, c->context);
      default:
        return engine_.Walk(c->session, c->community, c->column, c->row, c->context);
    }
  };
  switch (message) {
    case kTickMessage:
      timers_.Tick();
      return 1;
    // Winsock and transport events posted to this window are handled here, on the window thread.
    case kSocketMessage:
      transport_.OnSocketMessage(wparam, lparam);
      return 1;
    case kSentMessage:
      transport_.OnSentMessage();
      return 1;
    case kJobNotifyMessage:
      jobs_.OnSocketMessage(wparam, lparam);
      return 1;
    // Removing restore, size, maximize and minimize from the system menu, together with returning
    // 0 for WM_QUERYOPEN, keeps the minimized window from being restored.
    case WM_CREATE: {
      HMENU menu = GetSystemMenu(hwnd, FALSE);
      if (menu) {
        DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
      }
      return 0;
    }
    case WM_QUERYOPEN:
      return 0;
    case WM_DESTROY:
      // The quit message ends WindowThread's loop, which then sets the status back to 0, the value
      // RyMibTerminate waits for.
      PostQuitMessage(0);
      return 0;
    case kMsgStart:
      return Start(reinterpret_cast<StartCall*>(wparam));
    case kMsgStop:
      return Stop();
    case kMsgRegisterTrap:
      if (!running) return kMibNotRunning;
      return RegisterTrap(reinterpret_cast<MibTrapCallback>(wparam), static_cast<uintptr_t>(lparam));
    case kMsgUnregisterTrap:
      return UnregisterTrap();
    case kMsgSetTimeout:
      if (!initialised) return kSetTimeoutEarly;
      return sessions_.SetTimeout(reinterpret_cast<const MibTimeout*>(wparam));
    case kMsgOpen: {
      if (!running) {
        OutputDebugStringA("RyMibOpen: thread_status != 2");
        return kMibNotRunning;
      }
      // Opening also needs a finished initialisation, not just a running thread.
      if (!initialised) return kOpenEarly;
      auto* c = reinterpret_cast<OpenCall*>(wparam);
      return engine_.Open(c->mode, c->max_outstanding, c->address, c->session);
    }
    case kMsgClose:
      return engine_.Close(static_cast<uint32_t>(wparam));
    case kMsgGet:
    case kMsgSet:
    case kMsgGetByOid:
    case kMsgSetByOid:
    case kMsgWalk:
      // The call message number doubles as the request kind.
      return request(static_cast<int>(message));
    case kMsgGetByOidAlias:
      // The alias message takes the same GetByOid path.
      return request(kMsgGetByOid);
    case kMsgAddCommunity:
      if (!running) return kMibNotRunning;
      return communities_.Add(reinterpret_cast<const char*>(wparam),
                              reinterpret_cast<uint16_t*>(lparam));
    case kMsgOpenJobNotify:
      // This window is passed to the listener, so job events arrive here as kJobNotifyMessage on
      // the window thread.
      return jobs_.Open(hwnd, reinterpret_cast<MibJobNotifyCallback>(wparam),
                        static_cast<uintptr_t>(lparam));
    case kMsgCloseJobNotify:
      jobs_.Close();
      // Closing always reports 0.
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

// Every message of the window class goes to the single library instance.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return g_library.Handle(hwnd, message, wparam, lparam);
}

DWORD WINAPI WindowThread(LPVOID argument) {
  // The library's window lives as long as the library and mostly waits: what the system
  // made resident of its thread's stack and it has not used goes back.
  ReleaseUnusedStack();
  HINSTANCE instance = static_cast<HINSTANCE>(argument);
  // A window with this class and title found anywhere on the desktop ends the thread with status
  // 0, so RyMibInitialize fails.
  if (FindWindowA(kWindowClass, kWindowTitle)) {
    InterlockedExchange(&g_library.thread_status, 0);
    return 0;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassA(&wc)) {
    InterlockedExchange(&g_library.thread_status, 0);
    return 0;
  }
  HWND hwnd = CreateWindowA(kWindowClass, kWindowTitle,
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZE, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                            instance, nullptr);
  if (!hwnd) {
    char text[128];
    std::snprintf(text, sizeof(text),
                  "CreateWindowに失敗しました。エラーコード ＝ %lu",
                  GetLastError());
    OutputDebugStringA(text);
    // The class is unregistered again so that a later start can register it anew.
    UnregisterClassA(kWindowClass, instance);
    InterlockedExchange(&g_library.thread_status, 0);
    return 0;
  }
  g_library.window = hwnd;
  // The window is shown minimized without taking the focus.
  ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
  UpdateWindow(hwnd);
  // The status becomes 2 only after window is stored, so a caller that sees 2 finds a handle.
  InterlockedExchange(&g_library.thread_status, 2);
  MSG msg;
  // GetMessage returns 0 on WM_QUIT and -1 on an error; either one ends the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  UnregisterClassA(kWindowClass, instance);
  g_library.window = nullptr;
  // The status returns to 0 last; RyMibTerminate's WaitWhile(2) waits for exactly this.
  InterlockedExchange(&g_library.thread_status, 0);
  return static_cast<DWORD>(msg.wParam);
}

// Polls every 20 ms while the status equals the given value. It returns false after 500 polls,
// when waited reaches 10000 ms.
bool WaitWhile(LONG status) {
  for (DWORD waited = 0; g_library.thread_status == status; waited += kPollMilliseconds) {
    if (waited >= kThreadWaitLimit) return false;
    Sleep(kPollMilliseconds);
  }
  return true;
}

// Entry points that use the window fail when it is not there: a request that returned 0
// would make its caller wait for a callback that never comes.
LRESULT Call(UINT message, WPARAM wparam, LPARAM lparam) {
  // No thread, or a thread without a window, fails with kMibNotRunning instead of sending.
  if (g_library.thread_status != 2 || !g_library.window) return kMibNotRunning;
  // SendMessage blocks until the window thread has handled the call, so call structs on the
  // caller's stack stay valid. Called from the window thread itself, for example inside a
  // callback, it runs the handler directly.
  return SendMessageA(g_library.window, message, wparam, lparam);
}

int32_t Result(LRESULT r) { return static_cast<int32_t>(r); }

int32_t WINAPI RyMibInitialize(uint16_t count, MibProtoState* states) {
  // A second caller is refused while a thread is starting or running.
  if (!g_library.AdmitStart()) return kMibNotRunning;
  if (count && !states) {
    // The admitted status is given back before failing, so a later call can start.
    InterlockedExchange(&g_library.thread_status, 0);
    return kMibNullPointer;
  }
  if (g_admitted_hook) g_admitted_hook();
  // The thread receives the module handle as its instance. Its handle is closed at once because
  // the start is followed only through thread_status.
  HANDLE thread = CreateThread(nullptr, kThreadStack, WindowThread, g_library.module, 0, nullptr);
  if (!thread) {
    InterlockedExchange(&g_library.thread_status, 0);
    return kMibNotRunning;
  }
  CloseHandle(thread);
  // The start counts only when the status reaches 2 within the wait limit. A thread that gave up
  // has already set the status back to 0.
  if (!WaitWhile(1) || g_library.thread_status != 2) return kMibNotRunning;
  if (g_library.initialised) return kNotInitialisedOrTwice;
  StartCall call{count, states};
  // The rest of the start runs on the window thread, while call stays on this stack until
  // SendMessage returns.
  int32_t r = Result(SendMessageA(g_library.window, kMsgStart, reinterpret_cast<WPARAM>(&call), 0));
  if (r != kMibOk) return r;
  // Set on the caller's thread once Start has finished on the window thread.
  g_library.initialised = true;
  return kMibOk;
}

int32_t WINAPI RyMibTerminate() {
  if (g_library.thread_status != 2) return kMibNotRunning;
  if (!g_library.initialised) return kNotInitialisedOrTwice;
  // When Stop fails, the library stays initialised and the window stays up.
  int32_t r = Result(SendMessageA(g_library.window, kMsgStop, 0, 0));
  if (r != kMibOk) return r;
  g_library.initialised = false;
  // The default handling of WM_CLOSE destroys the window, whose WM_DESTROY posts the quit message
  // that ends the thread. The wait then lasts until the status is 0.
  SendMessageA(g_library.window, WM_CLOSE, 0, 0);
  WaitWhile(2);
  return kMibOk;
}

int32_t WINAPI RyMibRegisterTrap(MibTrapCallback callback, uintptr_t context) {
  return Result(Call(kMsgRegisterTrap, reinterpret_cast<WPARAM>(callback), static_cast<LPARAM>(context)));
}
int32_t WINAPI RyMibUnregisterTrap() { return Result(Call(kMsgUnregisterTrap, 0, 0)); }
int32_t WINAPI RyMibSetTimeout(const MibTimeout* timeout) {
  return Result(Call(kMsgSetTimeout, reinterpret_cast<WPARAM>(timeout), 0));
}
int32_t WINAPI RyMibOpen(uint32_t mode, uint32_t max_outstanding, const DeviceAddressPair* address,
                         uint32_t* session) {
  OpenCall call{mode, max_outstanding, address, session};
  return Result(Call(kMsgOpen, reinterpret_cast<WPARAM>(&call), 0));
}
int32_t WINAPI RyMibClose(uint32_t session) { return Result(Call(kMsgClose, session, 0)); }

int32_t SendRequest(UINT message, uint32_t session, uint16_t community, uint16_t count,
                    const void* objects, MibObjectHandle column, MibResponseCallback response,
                    MibRowCallback row, uintptr_t context) {
  // Packs the arguments into one struct passed by address; fields a call does not use are zero or
  // null.
  RequestCall call{session, community, count, objects, column, response, row, context};
  return Result(Call(message, reinterpret_cast<WPARAM>(&call), 0));
}
int32_t WINAPI RyMibGet(uint32_t session, uint16_t community, uint16_t count,
                        const MibObjectHandle* handles, MibResponseCallback callback,
                        uintptr_t context) {
  return SendRequest(kMsgGet, session, community, count, handles, 0, callback, nullptr, context);
}
int32_t WINAPI RyMibSet(uint32_t session, uint16_t community, uint16_t count,
                        const MibVarEntry* entries, MibResponseCallback callback,
                        uintptr_t context) {
  return SendRequest(kMsgSet, session, community, count, entries, 0, callback, nullptr, context);
}
int32_t WINAPI RyMibGetByOid(uint32_t session, uint16_t community, uint16_t count,
                             const MibRowEntry* rows, MibRowCallback callback, uintptr_t context) {
  return SendRequest(kMsgGetByOid, session, community, count, rows, 0, nullptr, callback, context);
}
int32_t WINAPI RyMibWalk(uint32_t session, uint16_t community, MibObjectHandle column,
                         MibRowCallback callback, uintptr_t context) {
  // A walk names one column and no object array, and its count is 1.
  return SendRequest(kMsgWalk, session, community, 1, nullptr, column, nullptr, callback, context);
}
// Carried through the window like its siblings, so that it is safe from any thread.
int32_t WINAPI RyMibSetByOid(uint32_t session, uint16_t community, uint16_t count,
                             const MibRowEntry* rows, MibRowCallback callback, uintptr_t context) {
  return SendRequest(kMsgSetByOid, session, community, count, rows, 0, nullptr, callback, context);
}
int32_t WINAPI RyMibAddCommunity(const char* name, uint16_t* index) {
  return Result(Call(kMsgAddCommunity, reinterpret_cast<WPARAM>(name), reinterpret_cast<LPARAM>(index)));
}
int32_t WINAPI RyMibOpenJobNotify(MibJobNotifyCallback callback, uintptr_t context) {
  return Result(Call(kMsgOpenJobNotify, reinterpret_cast<WPARAM>(callback), static_cast<LPARAM>(context)));
}
int32_t WINAPI RyMibCloseJobNotify() { return Result(Call(kMsgCloseJobNotify, 0, 0)); }

}  // namespace

// RyMibInitialize reads the hook on the calling thread, after admission and before the thread is
// created.
void SetWindowThreadAdmittedHook(WindowThreadAdmittedHook hook) { g_admitted_hook = hook; }

}  // namespace zp

// Fills the caller's table with every entry point. It returns 0, or the null-pointer error when no
// table is given.
extern "C" int32_t WINAPI GetEntryPoints(zp::RyMibEntryPoints* table) {
  if (!table) return zp::kMibNullPointer;
  using namespace zp;
  table->RyMibInitialize = RyMibInitialize;
  table->RyMibTerminate = RyMibTerminate;
  table->RyMibRegisterTrap = RyMibRegisterTrap;
  table->RyMibUnregisterTrap = RyMibUnregisterTrap;
  table->RyMibSetTimeout = RyMibSetTimeout;
  table->RyMibOpen = RyMibOpen;
  table->RyMibClose = RyMibClose;
  table->RyMibGet = RyMibGet;
  table->RyMibSet = RyMibSet;
  table->RyMibGetByOid = RyMibGetByOid;
  table->RyMibWalk = RyMibWalk;
  table->RyMibSetByOid = RyMibSetByOid;
  table->RyMibAddCommunity = RyMibAddCommunity;
  table->RyMibOpenJobNotify = RyMibOpenJobNotify;
  table->RyMibCloseJobNotify = RyMibCloseJobNotify;
  return 0;
}

// Stores the module handle used for the window class and the module folder. Thread attach and
// detach notifications are turned off.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    zp::g_library.module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
