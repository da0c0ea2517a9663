#include "qnapi/win32/discovery_alerts.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "agent_rpc.h"
#include "contracts/rpc/agent_binding.h"

namespace zp {
namespace {

constexpr short kDiscoveryCapacity = 5;
constexpr DWORD kThreadStack = 16 * 1024;
constexpr LONG kAlertWaitMs = 2000;        // one pull's wait; the agent bounds it too
constexpr DWORD kCloseWaitMs = 5000;

// The discovery result block handed to the callback thread.
struct DiscoveryBlock {
  uint8_t flags;
  void* context;
  QNDiscoveryCallback callback;
  uint16_t capacity;
  uint16_t count;
  DiscoveredDevice devices[kDiscoveryCapacity];
};

// The discovery threads that may still run: their handles are kept until they have
// ended, so that the shutdown can wait for each.
struct DiscoveryThread {
  HANDLE handle;
  DWORD id;
};
std::mutex g_discovery_lock;
std::vector<DiscoveryThread> g_discovery_threads;  // under g_discovery_lock

DWORD WINAPI DeliverDiscovery(void* parameter) {
  auto* block = static_cast<DiscoveryBlock*>(parameter);
  Sleep(20);
  if (block->callback)
    block->callback(block->count, block->context, 0, block->count, block->devices);
  LocalFree(block);
  return 0;
}

// Keeps a started discovery thread, closing the handles of those that have ended.
void KeepDiscoveryThread(HANDLE handle, DWORD id) {
  std::lock_guard<std::mutex> hold(g_discovery_lock);
  auto ended = [](const DiscoveryThread& t) {
    if (WaitForSingleObject(t.handle, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(t.handle);
    return true;
  };
  g_discovery_threads.erase(
      std::remove_if(g_discovery_threads.begin(), g_discovery_threads.end(), ended),
      g_discovery_threads.end());
  g_discovery_threads.push_back({handle, id});
}

// What the alert thread keeps: the caller's callback and context, the alert handle and the
// start event (signalled once the thread has copied the registration); then the context
// that holds the stream in the agent.
struct QNAlertRegistration {
  QNAlertCallback callback;
  void* context;
  int32_t handle;
  HANDLE started;
  LONG stream_context;
};

// The alert thread: its handle is kept until the thread has ended, whatever ended its
// stream, so that an open can tell a stream that runs from one that has ended and the
// shutdown can wait for it.
HANDLE g_alert_thread = nullptr;
DWORD g_alert_thread_id = 0;
std::atomic<bool> g_alerts_ending{false};
LONG g_stream_context = 0;  // the running stream's; open and close run on one thread
// Set while the alert thread pulls; cleared by the thread when it leaves its loop (the
// agent ended the stream or restarted, or a call failed).
std::atomic<bool> g_alerts_pulling{false};

LONG Waiter() { return static_cast<LONG>(GetCurrentProcessId()); }

// The context that holds a stream: the agent refuses a wait or an end that names our waiter
// id (our process id, which every process can learn) with another context, so it is a
// random value, never the alert handle (which every client gets from the agent). The
// cryptographic calls are looked up in the already loaded system library, since the first
// Windows 95 lacks them; where they are missing, a mix of the clock, the counter and the
// process id.
LONG NewStreamContext() {
  using Acquire = BOOL(WINAPI*)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
  using Generate = BOOL(WINAPI*)(HCRYPTPROV, DWORD, BYTE*);
  using Release = BOOL(WINAPI*)(HCRYPTPROV, DWORD);
  LONG value = 0;
  if (HMODULE advapi = GetModuleHandleA("advapi32.dll")) {
    auto acquire = reinterpret_cast<Acquire>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "CryptAcquireContextA")));
    auto generate = reinterpret_cast<Generate>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "CryptGenRandom")));
    auto release = reinterpret_cast<Release>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "CryptReleaseContext")));
    HCRYPTPROV provider = 0;
    if (acquire && generate && release &&
        acquire(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
      const BOOL random = generate(provider, sizeof(value), reinterpret_cast<BYTE*>(&value));
      release(provider, 0);
      if (random) return value;
    }
  }
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  return static_cast<LONG>(GetTickCount() ^ counter.LowPart ^ (GetCurrentProcessId() << 16));
}

void FreeValue(WirePropertyValue* value) {
  if (value) MIDL_user_free(value);
}

// The out pointers of one alert, allocated by the client stubs.
void FreeAlert(MibAlert* alert) {
  if (alert->sender) MIDL_user_free(alert->sender);
  if (alert->variables) {
    for (short i = 0; i < alert->variable_count; ++i) {
      FreeValue(alert->variables[i].value);
      for (WirePropertyValue* index : alert->variables[i].indexes) FreeValue(index);
    }
    MIDL_user_free(alert->variables);
  }
  std::memset(alert, 0, sizeof(*alert));
}

DWORD WINAPI RunAlerts(void* parameter) {
  QNAlertRegistration registration = *static_cast<QNAlertRegistration*>(parameter);
  SetEvent(registration.started);
  registration.started = nullptr;
  QNRpcBinding* binding = GetRpcBinding();
  LONG result = AGENT_ALERT_NONE;
  while (binding && !g_alerts_ending) {
    MibAlert alert = {};
    result = binding->Call(
        [&] { return AgentWaitAlerts(Waiter(), registration.stream_context, kAlertWaitMs, &alert); });
    if (result == AGENT_ALERT_DELIVERED) {
      // The library's own registration is called, never an address that came back from
      // the agent.
      if (registration.callback && !g_alerts_ending)
        registration.callback(alert.sender, alert.status, static_cast<uint16_t>(alert.community),
                              alert.enterprise, alert.generic_trap, alert.specific_trap,
                              alert.time_stamp, static_cast<uint16_t>(alert.variable_count),
                              alert.variables, &registration);
      FreeAlert(&alert);
    } else if (result != AGENT_ALERT_NONE) {
      break;  // the stream ended, or the agent is gone
    }
  }
  g_alerts_pulling = false;
  // Left for a close: a pull that began after the close's end request opened a new
  // stream in the agent, which is ended here rather than left to expire there.
  if (binding && g_alerts_ending && result != AGENT_ALERTS_ENDED)
    binding->Call([&] { return AgentEndAlerts(Waiter(), registration.stream_context); });
  return 0;
}

// Forgets the alert thread once it has ended within wait_ms: true; false while it runs.
bool ForgetEndedAlertThread(DWORD wait_ms) {
  if (WaitForSingleObject(g_alert_thread, wait_ms) == WAIT_TIMEOUT) return false;
  CloseHandle(g_alert_thread);
  g_alert_thread = nullptr;
  g_alert_thread_id = 0;
  return true;
}

}  // namespace

int32_t DiscoverDevices(uint8_t flags, void* context, QNDiscoveryCallback callback) {
  QNRpcBinding* binding = GetRpcBinding();
  if (!binding) return NoBindingResult();
  auto* block = static_cast<DiscoveryBlock*>(LocalAlloc(LPTR, sizeof(DiscoveryBlock)));
  if (!block) return -ERROR_OUTOFMEMORY;
  block->flags = flags;
  block->context = context;
  block->callback = callback;
  block->capacity = kDiscoveryCapacity;
  short count = kDiscoveryCapacity;
  const LONG result = binding->Call([&] {
    return AgentDiscoverDevices(flags, kDiscoveryCapacity, &count, block->devices);
  });
  // A negative count is an error of the agent's, not a number of records.
  if (result < 0 || count < 0) {
    LocalFree(block);
    return result < 0 ? result : count;
  }
  block->count = static_cast<uint16_t>(count > kDiscoveryCapacity ? kDiscoveryCapacity : count);
  // Started once it is kept, so that its callback always finds it among the library's
  // threads (a shutdown made there is refused).
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, kThreadStack, &DeliverDiscovery, block,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (!thread) {
    const DWORD error = GetLastError();
    LocalFree(block);
    return -static_cast<int32_t>(error);
  }
  KeepDiscoveryThread(thread, id);
  ResumeThread(thread);
  return 0;
}

int32_t OpenAlertStream(QNAlertCallback callback, void* context, int32_t* handle) {
  QNRpcBinding* binding = GetRpcBinding();
  if (!binding) return NoBindingResult();
  LONG tick = 0;
  const LONG result = binding->Call([&] { return AgentGetStartTick(&tick); });
  if (handle) *handle = tick;
  // Without the agent's tick there is no stream to wait on.
  if (result < 0) return result;
  if (g_alert_thread) {
    // A stream that runs keeps its first registration.
    if (g_alerts_pulling && !g_alerts_ending) return 0;
    // Its thread has left its loop, or is being closed: a new stream starts once it has
    // ended. It ends at its pull's answer, so the wait is a close's.
    if (!ForgetEndedAlertThread(kCloseWaitMs)) return -ERROR_TIMEOUT;
  }
  QNAlertRegistration registration{callback, context, tick,
                                   CreateEventA(nullptr, TRUE, FALSE, nullptr), NewStreamContext()};
  if (!registration.started) return -static_cast<int32_t>(GetLastError());
  g_alerts_ending = false;
  g_stream_context = registration.stream_context;
  g_alerts_pulling = true;
  // Started once it is kept, as a discovery thread.
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, kThreadStack, &RunAlerts, &registration,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (!thread) {
    const DWORD error = GetLastError();
    g_alerts_pulling = false;
    CloseHandle(registration.started);
    return -static_cast<int32_t>(error);
  }
  g_alert_thread = thread;
  g_alert_thread_id = id;
  ResumeThread(thread);
  WaitForSingleObject(registration.started, INFINITE);
  Sleep(100);
  CloseHandle(registration.started);
  return result;
}

int32_t CloseAlertStream(int32_t) {
  if (!g_alert_thread) return 0;
  int32_t result = 0;
  if (WaitForSingleObject(g_alert_thread, 0) == WAIT_TIMEOUT) {
    g_alerts_ending = true;
    if (QNRpcBinding* binding = GetRpcBinding())
      result = binding->Call([] { return AgentEndAlerts(Waiter(), g_stream_context); });
    // Made from the alert callback: the thread ends once the callback has returned.
    if (GetCurrentThreadId() == g_alert_thread_id) return 0;
    // The agent answers the pending pull at once; the thread leaves after the caller's
    // callback, if one runs. It is never terminated, nor forgotten while it runs: the
    // next open and the shutdown wait for it.
    if (!ForgetEndedAlertThread(kCloseWaitMs)) return 0;
    return result;
  }
  ForgetEndedAlertThread(0);
  return result;
}

void ShutdownAlertStream() {
  CloseAlertStream(0);
  if (!g_alert_thread) return;
  // The stream is ended: the thread leaves at its pull's answer (the agent answers at
  // once, or when the pull's own wait runs out), once the caller's callback has returned.
  while (!ForgetEndedAlertThread(kCloseWaitMs)) {
  }
}

void WaitForDiscoveryThreads() {
  std::vector<DiscoveryThread> threads;
  {
    std::lock_guard<std::mutex> hold(g_discovery_lock);
    threads.swap(g_discovery_threads);
  }
  for (const DiscoveryThread& thread : threads) {
    // A thread ends once the caller's callback has returned.
    while (WaitForSingleObject(thread.handle, kCloseWaitMs) == WAIT_TIMEOUT) {
    }
    CloseHandle(thread.handle);
  }
}

bool OnAlertOrDiscoveryThread() {
  // The ids are those of threads whose handles are kept, so no other thread has them.
  const DWORD self = GetCurrentThreadId();
  if (g_alert_thread_id == self) return true;
  std::lock_guard<std::mutex> hold(g_discovery_lock);
  return std::any_of(g_discovery_threads.begin(), g_discovery_threads.end(),
                     [&](const DiscoveryThread& t) { return t.id == self; });
}

}  // namespace zp
