#include "agent/win32/agent_rpc_server.h"

#include <rpc.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "agent/win32/model_mismatch_client.h"
#include "agent/win32/rpc_caller_check.h"
#include "agent/win32/tick_count_clock.h"
#include "agent_rpc.h"
#include "base/win32/thread_stack.h"
#include "contracts/rpc/autodial_off.h"
#include "contracts/rpc/rpc_protocol_setting.h"

namespace zp {
namespace {

constexpr char kMarkerName[] = "QN_AGENT_RPC_PROCESS";
constexpr char kProtocol[] = "ncalrpc";
constexpr unsigned kMaxCalls = 1234;
constexpr DWORD kListenerStack = 0x4000;
constexpr long kAccessDenied = -ERROR_ACCESS_DENIED;
constexpr long kMalformedArray = -ERROR_INVALID_DATA;
constexpr int32_t kNoLocalProtocol = -1714;        // "ncalrpc" is not an allowed server protocol
constexpr int32_t kTableTooSmall = -122;           // ERROR_INSUFFICIENT_BUFFER
constexpr int32_t kTableTooNew = -1150;            // ERROR_OLD_WIN_VERSION

RPC_CSTR Text(const char* text) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text)); }

// QNAgentRpcServer: the process's one server.
struct QNAgentRpcServer {
  std::mutex lock;  // the members below
  HANDLE listener = nullptr;
  bool started = false;
  bool stop_requested = false;  // a stop that came before the listener listened
  bool interface_registered = false;
  bool endpoints_registered = false;
  RPC_BINDING_VECTOR* bindings = nullptr;
  HANDLE marker = nullptr;

  std::atomic<bool> callbacks_registered{false};
  AgentRpcCallbacks callbacks{};
  std::atomic<LONG> alert_tick{0};

  TickCountClock clock;
  AlertWaiters waiters{
      clock,
      [this](uint32_t registration) -> int32_t {
        return callbacks_registered ? callbacks.open_alerts(registration) : kAgentRpcNoCallbacks;
      },
      [this](uint32_t registration) {
        if (callbacks_registered) callbacks.close_alerts(registration);
      }};

  bool ListenerRunning() {
    DWORD code = 0;
    return listener && GetExitCodeThread(listener, &code) && code == STILL_ACTIVE;
  }
};

QNAgentRpcServer& Server() {
  static QNAgentRpcServer* server = new QNAgentRpcServer;  // lives until the process ends
  return *server;
}

// Unregisters what an earlier listener registered; under the lock.
void FreeRegistrationsLocked(QNAgentRpcServer& s) {
  if (s.endpoints_registered && s.bindings)
    RpcEpUnregister(QNAgentInterface_v1_0_s_ifspec, s.bindings, nullptr);
  s.endpoints_registered = false;
  if (s.bindings) RpcBindingVectorFree(&s.bindings);
  s.bindings = nullptr;
  if (s.interface_registered) RpcServerUnregisterIf(QNAgentInterface_v1_0_s_ifspec, nullptr, FALSE);
  s.interface_registered = false;
}

DWORD WINAPI RunListener(void*) {
  // The listener waits as long as the agent runs: what the system made resident of its
  // stack and it has not used goes back.
  ReleaseUnusedStack();
  QNAgentRpcServer& s = Server();
  // Every user may connect: the access library's users discover devices and wait for
  // alerts; the print monitor's procedures check their caller themselves.
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);

  RPC_STATUS status;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    FreeRegistrationsLocked(s);
    status = RpcServerUseProtseqA(Text(kProtocol), 10, &descriptor);
    if (status == RPC_S_OK)
      status = RpcServerRegisterIf(QNAgentInterface_v1_0_s_ifspec, nullptr, nullptr);
    if (status == RPC_S_OK) s.interface_registered = true;
    if (status == RPC_S_OK) status = RpcServerInqBindings(&s.bindings);
    if (status == RPC_S_OK) {
      AutodialOff autodial;
      status = RpcEpRegisterA(QNAgentInterface_v1_0_s_ifspec, s.bindings, nullptr, Text(""));
    }
    if (status == RPC_S_OK) s.endpoints_registered = true;
    if (status != RPC_S_OK) return status;
    if (s.stop_requested) return RPC_S_NOT_LISTENING;
    // Listening starts, and the marker appears, under the lock: a stop either comes
    // before (and is seen above) or finds the server listening.
    status = RpcServerListen(1, kMaxCalls, TRUE);
    if (status != RPC_S_OK) return status;
    // The marker: only the print-monitor link library (in the spooler) looks for it, so
    // it keeps the default security of the agent's account.
    s.marker = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2,
                                  kMarkerName);
    if (!s.marker) {
      const DWORD error = GetLastError();
      RpcMgmtStopServerListening(nullptr);
      RpcMgmtWaitServerListen();
      return error;
    }
  }
  status = RpcMgmtWaitServerListen();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.marker) CloseHandle(s.marker);
  s.marker = nullptr;
  return status;
}

bool Registered() { return Server().callbacks_registered.load(); }

// Starts the listening thread (the lock held): 0, or the negated last error.
int32_t StartListenerLocked(QNAgentRpcServer& s) {
  if (s.listener) CloseHandle(s.listener);
  s.started = true;
  s.stop_requested = false;
  s.listener = CreateThread(nullptr, kListenerStack, &RunListener, nullptr,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!s.listener) {
    s.started = false;
    return -static_cast<int32_t>(GetLastError());
  }
  return 0;
}

// The print-monitor procedures' checks: the caller, and names that fit their fields.
long CheckPortCall(const char* printer, const char* port) {
  if (!Registered()) return kAgentRpcNoCallbacks;
  if (CheckRpcCaller() == RpcCallerTrust::kOther) return kAccessDenied;
  if (!printer || !port || strnlen(printer, 210) > 209 || strnlen(port, 32) > 31) return 1;
  return 0;
}

void FillNames(AgentPortCall* call, const char* printer, const char* port) {
  std::memset(call->printer, 0, sizeof(call->printer));
  std::memset(call->port, 0, sizeof(call->port));
  std::memset(call->model, 0, sizeof(call->model));
  std::strcpy(call->printer, printer);
  std::strcpy(call->port, port);
}

WirePropertyValue* WireValue(const AlertValue& value) {
  auto* wire = static_cast<WirePropertyValue*>(
      MIDL_user_allocate(sizeof(WirePropertyValue) + value.data.size()));
  if (!wire) return nullptr;
  wire->type = static_cast<short>(value.type);
  wire->length = static_cast<unsigned short>(value.data.size());
  if (!value.data.empty()) std::memcpy(wire->data, value.data.data(), value.data.size());
  return wire;
}

// The alert in the interface's form; its memory is freed by the server stubs.
void ToWire(const QueuedAlert& alert, MibAlert* out) {
  std::memset(out, 0, sizeof(*out));
  if (alert.has_sender) {
    out->sender = static_cast<::DeviceAddressPair*>(MIDL_user_allocate(sizeof(::DeviceAddressPair)));
    if (out->sender) std::memcpy(out->sender, &alert.sender, sizeof(::DeviceAddressPair));
  }
  out->status = alert.status;
  out->community = static_cast<short>(alert.community);
  out->enterprise = static_cast<long>(alert.enterprise);
  out->generic_trap = alert.generic_trap;
  out->specific_trap = alert.specific_trap;
  out->time_stamp = static_cast<long>(alert.time_stamp);
  out->context = alert.context;
  const size_t count = alert.variables.size() > 0x7FFF ? 0x7FFF : alert.variables.size();
  if (count == 0) return;
  out->variables =
      static_cast<MibAlertVarList*>(MIDL_user_allocate(count * sizeof(MibAlertVarList)));
  if (!out->variables) return;
  std::memset(out->variables, 0, count * sizeof(MibAlertVarList));
  out->variable_count = static_cast<short>(count);
  for (size_t i = 0; i < count; ++i) {
    const AlertVariable& variable = alert.variables[i];
    MibAlertVarList& wire = out->variables[i];
    wire.object = static_cast<long>(variable.object);
    if (variable.has_value) wire.value = WireValue(variable.value);
    wire.index_count = static_cast<short>(variable.indexes.size());
    for (size_t j = 0; j < variable.indexes.size() && j < 8; ++j)
      wire.indexes[j] = WireValue(variable.indexes[j]);
  }
}

}  // namespace

int32_t RegisterAgentCallbacks(uint32_t* server_version, uint32_t* server_size,
                               const AgentRpcCallbacks* table) {
  if (ReadRpcProtocolValue(kRpcServerProtocols, kProtocol) != 0) return kNoLocalProtocol;
  if (server_version) *server_version = kAgentRpcCallbacksVersion;
  if (server_size) *server_size = kAgentRpcCallbacksSize;
  if (!table) return -ERROR_INVALID_PARAMETER;
  QNAgentRpcServer& s = Server();
  const bool usable = table->size >= kAgentRpcCallbacksSize &&
                      table->version <= kAgentRpcCallbacksVersion;
  // A table too small to hold the callbacks is never read beyond its size.
  if (usable) {
    s.callbacks = *table;
    s.callbacks_registered = true;
  }
  const int32_t started = StartRpcServer();
  if (started < 0) return started;
  if (table->size < kAgentRpcCallbacksSize) return kTableTooSmall;
  if (table->version > kAgentRpcCallbacksVersion) return kTableTooNew;
  return 0;
}

int32_t StartRpcServer() {
  QNAgentRpcServer& s = Server();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.ListenerRunning()) return StartListenerLocked(s);
  // A listener still on its way out after a stop: the timer starts it again once it has
  // ended.
  s.stop_requested = false;
  return 0;
}

void StopRpcServer() {
  QNAgentRpcServer& s = Server();
  s.waiters.EndAll();
  std::lock_guard<std::mutex> guard(s.lock);
  s.stop_requested = true;
  if (s.ListenerRunning()) RpcMgmtStopServerListening(nullptr);
}

void TickRpcServer() {
  QNAgentRpcServer& s = Server();
  s.waiters.Expire();
  if (!s.callbacks_registered) return;
  // Only a listener that ended by itself: one that the agent stopped (its stop begins so,
  // and goes on in steps among the window's other work) stays stopped until the agent
  // registers its callbacks again.
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.stop_requested && !s.ListenerRunning()) StartListenerLocked(s);
}

int32_t GetRpcServerState() {
  QNAgentRpcServer& s = Server();
  if (!s.callbacks_registered) return kAgentRpcNotListening;
  std::lock_guard<std::mutex> guard(s.lock);
  return s.ListenerRunning() ? 0 : kAgentRpcNotListening;
}

void ShutdownRpcServer(DWORD wait_ms) {
  QNAgentRpcServer& s = Server();
  StopRpcServer();
  HANDLE listener;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    listener = s.listener;
    s.listener = nullptr;
  }
  if (listener) {
    // The procedures' hand-offs no longer reach this thread (its task queue is closed: they
    // are answered at once); a message another thread sends here is still taken while
    // waiting, so that its sender does not wait for the listener.
    const DWORD start = GetTickCount();
    for (;;) {
      const DWORD waited = GetTickCount() - start;
      if (waited >= wait_ms) break;
      const DWORD r = MsgWaitForMultipleObjects(1, &listener, FALSE, wait_ms - waited,
                                                QS_SENDMESSAGE);
      if (r != WAIT_OBJECT_0 + 1) break;
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(listener);
  }
  s.callbacks_registered = false;
  std::lock_guard<std::mutex> guard(s.lock);
  FreeRegistrationsLocked(s);
  s.started = false;
}

void DeliverAlert(uint32_t registration, const QueuedAlert& alert) {
  Server().waiters.Deliver(registration, alert);
}

}  // namespace zp

// The interface's procedures (called by the server stubs on RPC worker threads).
extern "C" {

LONG AgentDiscoverDevices(byte flags, short max, short* count, DiscoveredDevice* devices) {
  using namespace zp;
  if (!Registered()) return kAgentRpcNoCallbacks;
  AgentDiscoveryCall call{flags, static_cast<int16_t>(devices && max > 0 ? max : 0), count,
                          devices};
  *count = 0;
  const int32_t result = Server().callbacks.discover_devices(&call);
  if (result < 0) *count = static_cast<short>(result < -0x7FFF ? -0x7FFF : result);
  return 0;
}

LONG AgentWaitAlerts(LONG waiter, LONG context, LONG wait_ms, MibAlert* alert) {
  using namespace zp;
  std::memset(alert, 0, sizeof(*alert));
  if (!Registered()) return kAgentRpcNoCallbacks;
  QueuedAlert next;
  const int32_t result =
      Server().waiters.Wait(waiter, context, wait_ms < 0 ? 0 : static_cast<uint32_t>(wait_ms), &next);
  if (result == AlertWaiters::kDelivered) ToWire(next, alert);
  return result;
}

LONG AgentEndAlerts(LONG waiter, LONG context) {
  return zp::Server().waiters.End(waiter, context);
}

LONG AgentCheckPortModel(const char* printer, const char* port, const char* model, LONG job_id) {
  using namespace zp;
  const long check = CheckPortCall(printer, port);
  if (check != 0) return check < 0 ? check : 0;
  // A model text longer than its field is not a model the agent could compare: refused.
  if (!model || strnlen(model, 66) > 65) return 0;
  AgentPortCall call;
  FillNames(&call, printer, port);
  std::strcpy(call.model, model);
  call.job_or_value = static_cast<uint32_t>(job_id);
  AgentNotifyTarget target = {};
  call.target = &target;
  const int32_t result = Server().callbacks.check_port_model(&call);
  if (result == 1 || result == 2) return NotifyModelMismatch(call.printer, result, target);
  return result;
}

LONG AgentPortRequest(const char* printer, const char* port, LONG value) {
  using namespace zp;
  const long check = CheckPortCall(printer, port);
  if (check != 0) return check < 0 ? check : 0;
  AgentPortCall call;
  FillNames(&call, printer, port);
  call.job_or_value = static_cast<uint32_t>(value);
  Server().callbacks.port_request(&call);
  return 0;
}

LONG AgentPortJobEvent(const char* printer, const char* port, LONG job_id, LONG state) {
  using namespace zp;
  const long check = CheckPortCall(printer, port);
  if (check != 0) return check < 0 ? check : 0;
  auto call = std::make_unique<AgentPortCall>();
  FillNames(call.get(), printer, port);
  call->job_or_value = static_cast<uint32_t>(job_id);
  call->state_or_flags = static_cast<uint32_t>(state);
  Server().callbacks.port_job_event(call.release());
  return 0;
}

// The byte array is checked as a transport message's lists are: every offset and length
// inside the array, which the lists fill exactly; a malformed array is refused.
LONG AgentPortSetProperties(const char* printer, const char* port, LONG flags, LONG count,
                            LONG size, const byte* lists) {
  using namespace zp;
  const long check = CheckPortCall(printer, port);
  if (check != 0) return check < 0 ? check : 0;
  if (count < 0 || size < 0 || (size > 0 && !lists)) return kMalformedArray;
  auto call = std::make_unique<AgentPortCall>();
  FillNames(call.get(), printer, port);
  call->state_or_flags = static_cast<uint32_t>(flags);
  call->block.assign(lists, lists + size);
  // No lists: an empty array; they still reach the agent (which then sets no status).
  const bool empty = count == 0 && size == 0;
  if (!empty && !UnpackLists(call->block.data(), call->block.size(), 0,
                             static_cast<uint32_t>(count), &call->lists))
    return kMalformedArray;
  Server().callbacks.port_set_properties(call.release());
  return 0;
}

LONG AgentGetState(void) { return zp::GetRpcServerState(); }

LONG AgentGetStartTick(LONG* tick) {
  using namespace zp;
  const int32_t state = GetRpcServerState();
  if (state < 0) {
    *tick = 0;
    return state;
  }
  QNAgentRpcServer& s = Server();
  LONG expected = 0;
  LONG now = static_cast<LONG>(GetTickCount());
  if (now == 0) now = 1;
  s.alert_tick.compare_exchange_strong(expected, now);
  *tick = s.alert_tick.load();
  return 0;
}

}  // extern "C"
