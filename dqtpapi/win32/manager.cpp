// dqtpAPI.dll: the exports and the manager thread. Every export but DQTP_FreeMemory hands
// a call message to the manager thread (one at a time, through the API semaphore) and
// waits on an event of its own; the manager thread owns the engine, ticks it with a thread
// timer, and starts a short-lived thread for every asynchronous completion and event
// delivery.
#include <windows.h>
#include <process.h>

#include <cstdlib>
#include <new>

#include "base/win32/thread_stack.h"
#include "contracts/portable/dqtp_api.h"
#include "dqtpapi/portable/dqtp_coder.h"
#include "dqtpapi/portable/dqtp_engine.h"
#include "dqtpapi/win32/qbt_transport.h"
#include "dqtpapi/win32/socket_transports.h"

using namespace dqtp;

namespace {

enum ManagerMessage : UINT {
  kMsgNothing = 1025,
  kMsgStop = 1026,
  kMsgBind = 1027,
  kMsgUnbind = 1028,
  kMsgSendSync = 1029,
  kMsgSendAsync = 1030,
  kMsgForcedStop = 1031,
  kMsgInterval = 1032,
};

constexpr uint32_t kDefaultInterval = 300;

// The record a caller hands to the manager thread; it lives on the caller's stack.
struct CallMessage {
  HANDLE event = nullptr;
  uint16_t result = 0;
  // bind
  const DqtpAddress* remote = nullptr;
  const DqtpAddress* local = nullptr;
  DqtpAddress* local_out = nullptr;
  const DqtpBindTiming* timing = nullptr;
  uintptr_t end_point = 0;
  // interval
  uint32_t interval = 0;
  // send
  SendRequest send;
};

HMODULE g_module = nullptr;
HANDLE g_semaphore = nullptr;
volatile LONG g_running = 0;
volatile DWORD g_thread_id = 0;
HANDLE g_thread = nullptr;
bool g_forced = false;
UINT_PTR g_timer = 0;
uint32_t g_interval = kDefaultInterval;
Engine* g_engine = nullptr;

// Set on callback threads: the manager waits for them to end when it stops or closes an
// end point, so those calls from a callback would wait for themselves.
thread_local bool t_on_callback_thread = false;

unsigned __stdcall CallbackThread(void* job) {
  t_on_callback_thread = true;
  RunCallbackJob(static_cast<CallbackJob*>(job));
  return 0;
}

class Win32Host : public EngineHost {
 public:
  uint32_t Now() override { return GetTickCount(); }
  uintptr_t StartCallback(CallbackJob* job) override {
    return _beginthreadex(nullptr, 0, CallbackThread, job, 0, nullptr);
  }
  bool CallbackEnded(uintptr_t thread) override {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(thread), 0) == WAIT_OBJECT_0;
  }
  void ReleaseCallback(uintptr_t thread) override { CloseHandle(reinterpret_cast<HANDLE>(thread)); }
  void CompleteSync(void* waiter, uint16_t result) override {
    auto* call = static_cast<CallMessage*>(waiter);
    call->result = result;
    SetEvent(call->event);
  }
};

void Finish(CallMessage* call, uint16_t result) {
  call->result = result;
  SetEvent(call->event);
}

void StartTimer() {
  g_timer = SetTimer(nullptr, 0, g_interval, nullptr);
  if (!g_timer) PostThreadMessageA(GetCurrentThreadId(), WM_TIMER, 0, 0);
}

// Handles one call message on the manager thread.
void Handle(UINT message, CallMessage* call) {
  switch (message) {
    case kMsgStop: InterlockedExchange(&g_running, 0); break;
    case kMsgForcedStop:
      InterlockedExchange(&g_running, 0);
      g_forced = true;
      break;
    case kMsgBind: {
      uint16_t r = g_engine->Bind(*call->remote, call->local, *call->timing, &call->end_point);
      // The caller learns the completed local address (assigned port, socket id).
      if (r == kResultSuccess && call->local_out)
        if (EndPoint* ep = g_engine->Find(call->end_point)) *call->local_out = ep->local;
      Finish(call, r);
      break;
    }
    case kMsgUnbind: {
      bool deferred = false;
      uint16_t r = g_engine->Unbind(call->end_point, call, &deferred);
      if (!deferred) Finish(call, r);
      break;
    }
    case kMsgSendSync:
    case kMsgSendAsync: {
      call->send.waiter = call;
      uint16_t r = g_engine->Send(call->send);
      if (r != kResultPending) Finish(call, r);
      break;
    }
    case kMsgInterval:
      if (call->interval) g_interval = call->interval;
      Finish(call, kResultSuccess);
      break;
    default: break;
  }
}

// Answers a call message that arrives while the manager stops.
void Refuse(UINT message, CallMessage* call) {
  if (call && message != kMsgStop && message != kMsgForcedStop && message != kMsgNothing) Finish(call, kResultNotRunning);
  ReleaseSemaphore(g_semaphore, 1, nullptr);
}

unsigned __stdcall ManagerThread(void* start_call) {
  // The manager lives as long as the library is initialised and mostly waits for its tick:
  // what the system made resident of its stack and it has not used goes back.
  zp::ReleaseUnusedStack();
  Win32Host host;
  SocketLayer sockets;
  UdpTransport udp(sockets);
  IpxTransport ipx(sockets);
  QbtTransport qbt(g_module);
  Engine engine(host, {&udp, &ipx, &qbt});
  g_engine = &engine;
  g_forced = false;
  g_interval = kDefaultInterval;
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  StartTimer();
  g_thread_id = GetCurrentThreadId();
  InterlockedExchange(&g_running, 1);
  Finish(static_cast<CallMessage*>(start_call), kResultSuccess);
  ReleaseSemaphore(g_semaphore, 1, nullptr);

  while (g_running) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) break;
    if (msg.message == WM_TIMER) {
      engine.Tick();
      if (!g_timer) {
        g_timer = SetTimer(nullptr, 0, g_interval, nullptr);
        if (!g_timer) {
          PostThreadMessageA(GetCurrentThreadId(), WM_TIMER, 0, 0);
          Sleep(g_interval);
        }
      }
      continue;
    }
    if (msg.message >= kMsgNothing && msg.message <= kMsgInterval) {
      Handle(msg.message, reinterpret_cast<CallMessage*>(msg.lParam));
      ReleaseSemaphore(g_semaphore, 1, nullptr);
    }
  }

  if (g_timer) KillTimer(nullptr, g_timer);
  g_timer = 0;
  if (g_forced) {
    engine.CloseAll(true);
  } else {
    // Close until every callback thread has ended, answering what arrives meanwhile.
    while (!engine.CloseAll(false)) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message >= kMsgNothing && msg.message <= kMsgInterval)
          Refuse(msg.message, reinterpret_cast<CallMessage*>(msg.lParam));
      Sleep(10);
    }
  }
  engine.CleanupTransports();
  g_engine = nullptr;
  return 0;
}

bool ManagerRunning() { return g_running != 0; }

// How every call reaches the manager thread: take the API semaphore (the manager releases
// it once it has handled the message, so at most one call message waits at a time),
// answer at once when the manager is not running or check_id names another thread, else
// post the call message and wait on its event for the manager's answer.
uint16_t CallManager(UINT message, CallMessage& call, bool check_id = false, uint32_t id = 0) {
  WaitForSingleObject(g_semaphore, INFINITE);
  if (!ManagerRunning()) {
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    return kResultNotRunning;
  }
  if (check_id && id != g_thread_id) {
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    return kResultWrongManager;
  }
  if (!PostThreadMessageA(g_thread_id, message, 0, reinterpret_cast<LPARAM>(&call))) {
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    return kResultNotRunning;
  }
  WaitForSingleObject(call.event, INFINITE);
  return call.result;
}

struct EventHolder {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ~EventHolder() {
    if (event) CloseHandle(event);
  }
};

uint16_t PostRequest(uint8_t mode, DqtpEndPointHandle end_point, const DqtpTarget* target, uint16_t op,
                     const void* request, void* reply, DqtpCallback callback, uintptr_t user) {
  if (!target || !request || (mode == kModeSync && !reply)) return kResultBadArgument;
  EventHolder event;
  if (!event.event) return kResultNoResources;
  CallMessage call;
  call.event = event.event;
  call.send.end_point = reinterpret_cast<uintptr_t>(end_point);
  call.send.mode = mode;
  call.send.header = MakeRequestHeader(op, target->word0, target->word1);
  call.send.request = request;
  call.send.reply_record = reply;
  call.send.callback = callback;
  call.send.user = user;
  if (EncodeRequest(&call.send.header, request, &call.send.packet) != kCoderDone) return kResultNoResources;
  return CallManager(mode == kModeSync ? kMsgSendSync : kMsgSendAsync, call);
}

uint16_t Sync(DqtpEndPointHandle ep, const DqtpTarget* target, uint16_t op, const void* request, void* reply) {
  // The library allocates the reply's memory block; the caller frees it.
  if (DqtpMemoryBlock* block = ReplyBlock(op, reply)) block->pointer = nullptr, block->size = 0;
  return PostRequest(kModeSync, ep, target, op, request, reply, nullptr, 0);
}

uint16_t Async(DqtpEndPointHandle ep, const DqtpTarget* target, uint16_t op, const void* request,
               DqtpCallback callback, uintptr_t user) {
  return PostRequest(kModeAsync, ep, target, op, request, nullptr, callback, user);
}

}  // namespace

extern "C" {

uint16_t WINAPI DQTP_Initialize(uint32_t* manager_thread_id) {
  if (!manager_thread_id) return kResultBadArgument;
  EventHolder event;
  if (!event.event) return kResultNoResources;
  WaitForSingleObject(g_semaphore, INFINITE);
  if (ManagerRunning() || g_thread) {
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    return kResultNotRunning;
  }
  CallMessage call;
  call.event = event.event;
  unsigned id = 0;
  // Started suspended so that its handle is recorded before any other caller can reach it.
  uintptr_t thread = _beginthreadex(nullptr, 0, ManagerThread, &call, CREATE_SUSPENDED, &id);
  if (!thread) {
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    return kResultNoResources;
  }
  g_thread = reinterpret_cast<HANDLE>(thread);
  ResumeThread(g_thread);
  WaitForSingleObject(call.event, INFINITE);
  *manager_thread_id = id;
  return kResultSuccess;
}

uint16_t WINAPI DQTP_Terminate(uint32_t manager_thread_id) {
  if (t_on_callback_thread) return kResultTimeout;
  WaitForSingleObject(g_semaphore, INFINITE);
  if (!ManagerRunning()) {
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    return kResultNotRunning;
  }
  if (manager_thread_id != g_thread_id) {
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    return kResultWrongManager;
  }
  // The manager releases the semaphore when it has taken the stop message.
  PostThreadMessageA(g_thread_id, kMsgStop, 0, 0);
  WaitForSingleObject(g_thread, INFINITE);
  CloseHandle(g_thread);
  g_thread = nullptr;
  g_thread_id = 0;
  return kResultSuccess;
}

uint16_t WINAPI DQTP_Bind(uint32_t manager_thread_id, const DqtpAddress* remote, DqtpAddress* local,
                          const DqtpBindTiming* timing, DqtpEndPointHandle* end_point) {
  if (!remote || !timing || !end_point) return kResultBadArgument;
  if (local && local->type != remote->type) return kResultBadArgument;
  EventHolder event;
  if (!event.event) return kResultNoResources;
  CallMessage call;
  call.event = event.event;
  call.remote = remote;
  call.local = local;
  call.local_out = local;
  call.timing = timing;
  uint16_t r = CallManager(kMsgBind, call, true, manager_thread_id);
  if (r == kResultSuccess) *end_point = reinterpret_cast<DqtpEndPointHandle>(call.end_point);
  return r;
}

uint16_t WINAPI DQTP_Unbind(DqtpEndPointHandle end_point) {
  if (t_on_callback_thread) return kResultTimeout;
  EventHolder event;
  if (!event.event) return kResultNoResources;
  CallMessage call;
  call.event = event.event;
  call.end_point = reinterpret_cast<uintptr_t>(end_point);
  return CallManager(kMsgUnbind, call);
}

void WINAPI DQTP_FreeMemory(void* pointer) { std::free(pointer); }

uint16_t WINAPI DQTP_SetInterval(uint32_t milliseconds) {
  EventHolder event;
  if (!event.event) return kResultNoResources;
  CallMessage call;
  call.event = event.event;
  call.interval = milliseconds;
  return CallManager(kMsgInterval, call);
}

#define DQTP_OPERATION(Name, op)                                                                              \
  uint16_t WINAPI DQTP_##Name(DqtpEndPointHandle ep, const DqtpTarget* target, const void* request,          \
                              void* reply) {                                                                  \
    return Sync(ep, target, op, request, reply);                                                             \
  }                                                                                                           \
  uint16_t WINAPI DQTP_##Name##A(DqtpEndPointHandle ep, const DqtpTarget* target, const void* request,       \
                                 DqtpCallback callback, uintptr_t user) {                                    \
    return Async(ep, target, op, request, callback, user);                                                   \
  }

DQTP_OPERATION(Echo, kOpEcho)
DQTP_OPERATION(Set, kOpSet)
DQTP_OPERATION(Get, kOpGet)
DQTP_OPERATION(List, kOpList)
DQTP_OPERATION(ListAttributes, kOpListAttributes)
DQTP_OPERATION(ListObjects, kOpListObjects)
DQTP_OPERATION(AppendToList, kOpAppendToList)
DQTP_OPERATION(DeleteFromList, kOpDeleteFromList)
DQTP_OPERATION(ExecuteMethod, kOpExecuteMethod)
DQTP_OPERATION(CancelJob, kOpCancelJob)
DQTP_OPERATION(Continue, kOpContinue)
DQTP_OPERATION(Enable, kOpEnable)
DQTP_OPERATION(Disable, kOpDisable)
DQTP_OPERATION(Reset, kOpReset)
DQTP_OPERATION(ListObjectAttributes, kOpListObjectAttributes)

// Delete has no encoding: refused before anything is sent.
uint16_t WINAPI DQTP_Delete(DqtpEndPointHandle, const DqtpTarget*, const void*, void*) { return kResultNoResources; }
uint16_t WINAPI DQTP_DeleteA(DqtpEndPointHandle, const DqtpTarget*, const void*, DqtpCallback, uintptr_t) {
  return kResultNoResources;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    g_semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    return g_semaphore != nullptr;
  }
  if (reason == DLL_PROCESS_DETACH) {
    // Owners call DQTP_Terminate before unloading; this only asks a manager that is still
    // running to stop, without waiting for it.
    if (g_thread_id) PostThreadMessageA(g_thread_id, kMsgForcedStop, 0, 0);
    if (g_semaphore) CloseHandle(g_semaphore);
    g_semaphore = nullptr;
  }
  return TRUE;
}

}  // extern "C"
