#include "qnapi/win32/discovery_alerts.h"

#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <cstring>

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

std::atomic<int> g_discovery_threads{0};

DWORD WINAPI DeliverDiscovery(void* parameter) {
  auto* block = static_cast<DiscoveryBlock*>(parameter);
  Sleep(20);
  if (block->callback)
    block->callback(block->count, block->context, 0, block->count, block->devices);
  LocalFree(block);
  --g_discovery_threads;
  return 0;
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

HANDLE g_alert_thread = nullptr;
std::atomic<bool> g_alerts_ending{false};
LONG g_stream_context = 0;  // the running stream's; open and close run on one thread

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
  while (binding && !g_alerts_ending) {
    MibAlert alert = {};
    const LONG result = binding->Call(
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
  return 0;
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
  ++g_discovery_threads;
  HANDLE thread = CreateThread(nullptr, kThreadStack, &DeliverDiscovery, block,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    const DWORD error = GetLastError();
    --g_discovery_threads;
    LocalFree(block);
    return -static_cast<int32_t>(error);
  }
  CloseHandle(thread);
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
  if (g_alert_thread) return 0;
  QNAlertRegistration registration{callback, context, tick,
                                   CreateEventA(nullptr, TRUE, FALSE, nullptr), NewStreamContext()};
  if (!registration.started) return -static_cast<int32_t>(GetLastError());
  g_alerts_ending = false;
  g_stream_context = registration.stream_context;
  g_alert_thread = CreateThread(nullptr, kThreadStack, &RunAlerts, &registration,
                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!g_alert_thread) {
    const DWORD error = GetLastError();
    CloseHandle(registration.started);
    return -static_cast<int32_t>(error);
  }
  WaitForSingleObject(registration.started, INFINITE);
  Sleep(100);
  CloseHandle(registration.started);
  return result;
}

int32_t CloseAlertStream(int32_t) {
  if (!g_alert_thread) return 0;
  int32_t result = 0;
  DWORD code = 0;
  if (GetExitCodeThread(g_alert_thread, &code) && code == STILL_ACTIVE) {
    g_alerts_ending = true;
    if (QNRpcBinding* binding = GetRpcBinding())
      result = binding->Call([] { return AgentEndAlerts(Waiter(), g_stream_context); });
    // The thread sees the end at its current pull's return at the latest; it is never
    // terminated.
    if (WaitForSingleObject(g_alert_thread, kCloseWaitMs) != WAIT_OBJECT_0) result = 0;
  }
  CloseHandle(g_alert_thread);
  g_alert_thread = nullptr;
  return result;
}

void WaitForDiscoveryThreads() {
  for (int waited = 0; g_discovery_threads > 0 && waited < 5000; waited += 10) Sleep(10);
}

}  // namespace zp
