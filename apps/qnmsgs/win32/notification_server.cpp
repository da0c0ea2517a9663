#include "apps/qnmsgs/win32/notification_server.h"

#include <rpc.h>

#include <mutex>

#include "apps/qnmsgs/portable/notify_rules.h"
#include "contracts/rpc/autodial_off.h"
#include "contracts/rpc/rpc_protocol_setting.h"
#include "manager_rpc.h"

namespace zp::qnmsgs {
namespace {

constexpr DWORD kThreadStack = 16384;
constexpr unsigned kMaxCalls = 30;

RPC_CSTR Text(const char* text) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text)); }

struct ServerState {
  std::mutex lock;  // the members below
  HMODULE module = nullptr;
  HANDLE thread = nullptr;    // the server thread
  DWORD thread_id = 0;        // its id; 0 once it was asked to stop
  HANDLE stopping = nullptr;  // a thread asked to stop that had not ended when asked
  bool listening = false;     // the server thread's RpcServerListen succeeded
};

ServerState& State() {
  static ServerState* state = new ServerState;  // lives until the process ends
  return *state;
}

bool RemoteAllowed() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, value = 0, size = sizeof(value);
  const bool allowed = RegQueryValueExA(key, kRemoteSetting, nullptr, &type,
                                        reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                       type == REG_DWORD && size == sizeof(value) && value == 1;
  RegCloseKey(key);
  return allowed;
}

// Registration, listening and clean-up; the thread's exit code.
DWORD Serve() {
  ServerState& s = State();
  uint8_t allowed = 0;
  for (const ProtocolSequence& sequence : ProtocolOrder(ServerProtocolMask(RemoteAllowed())))
    if (ReadRpcProtocolValue(kRpcServerProtocols, sequence.name) == 0) allowed |= sequence.bit;

  // The agent, which runs under another account, must reach the end-points.
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  for (const ProtocolSequence& sequence : ProtocolOrder(allowed))
    RpcServerUseProtseqA(Text(sequence.name), kMaxCalls, &descriptor);  // failures ignored

  RPC_STATUS status = RpcServerRegisterIf(QNManagerInterface_v1_0_s_ifspec, nullptr, nullptr);
  if (status != RPC_S_OK) return status;
  RPC_BINDING_VECTOR* bindings = nullptr;
  status = RpcServerInqBindings(&bindings);
  if (status == RPC_S_OK) {
    AutodialOff autodial;
    status = RpcEpRegisterA(QNManagerInterface_v1_0_s_ifspec, bindings, nullptr, Text(""));
    if (status != RPC_S_OK) RpcBindingVectorFree(&bindings);
  }
  if (status != RPC_S_OK) {
    RpcServerUnregisterIf(QNManagerInterface_v1_0_s_ifspec, nullptr, FALSE);
    return status;
  }

  HANDLE marker = nullptr;
  bool listening = false;
  {
    // Listening starts, and the marker appears, under the lock: a stop either comes before
    // (and is seen here) or finds the server listening.
    std::lock_guard<std::mutex> guard(s.lock);
    const bool stopped = s.thread_id != GetCurrentThreadId();
    status = stopped ? RPC_S_NOT_LISTENING : RpcServerListen(1, kMaxCalls, TRUE);
    if (status == RPC_S_OK) {
      // Default security: the agent (the system) opens it to read; other users can neither
      // write it nor change its security.
      marker = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2,
                                  kMarkerName);
      if (!marker) {
        status = GetLastError();
        RpcMgmtStopServerListening(nullptr);
      }
      listening = s.listening = true;
    }
  }
  if (listening) {
    const RPC_STATUS ended = RpcMgmtWaitServerListen();
    if (marker) status = ended;
  }
  if (marker) CloseHandle(marker);
  RpcEpUnregister(QNManagerInterface_v1_0_s_ifspec, bindings, nullptr);
  // Waits for the calls in progress: their code lives in this library.
  RpcServerUnregisterIf(QNManagerInterface_v1_0_s_ifspec, nullptr, TRUE);
  RpcBindingVectorFree(&bindings);
  std::lock_guard<std::mutex> guard(s.lock);
  s.listening = false;
  return status;
}

// parameter: a new HMODULE, the thread's reference to this library (null when none could
// be taken), given back as the thread ends.
DWORD WINAPI RunServer(void* parameter) {
  auto* reference = static_cast<HMODULE*>(parameter);
  const HMODULE held = *reference;
  delete reference;
  const DWORD code = Serve();
  if (held) FreeLibraryAndExitThread(held, code);
  return code;
}

bool Running(HANDLE thread) {
  DWORD code = 0;
  return thread && GetExitCodeThread(thread, &code) && code == STILL_ACTIVE;
}

}  // namespace

void SetServerModule(HMODULE module) { State().module = module; }
HMODULE ServerModule() { return State().module; }

int32_t StartServer(HANDLE* thread) {
  ServerState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!Running(s.thread)) {
    // A server still ending its calls would unregister the interface under a new one.
    if (Running(s.stopping)) return -ERROR_BUSY;
    if (s.stopping) CloseHandle(s.stopping);
    s.stopping = nullptr;
    if (s.thread) CloseHandle(s.thread);
    auto* reference = new HMODULE(nullptr);
    s.thread = CreateThread(nullptr, kThreadStack, &RunServer, reference,
                            CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &s.thread_id);
    if (!s.thread) {
      const DWORD error = GetLastError();
      delete reference;
      return -static_cast<int32_t>(error);
    }
    // The thread's reference to this library, taken before it runs. Loading the library
    // by its own full path only adds a reference to the module that is loaded already
    // (the platform's older systems have no call that adds one otherwise).
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(s.module, path, sizeof path);
    if (length > 0 && length < sizeof path) *reference = LoadLibraryA(path);
    ResumeThread(s.thread);
  }
  if (thread) *thread = s.thread;
  return 0;
}

void StopServer(HANDLE thread, DWORD wait_ms) {
  ServerState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!thread || thread != s.thread) return;
    s.thread = nullptr;
    s.thread_id = 0;
    if (s.listening) RpcMgmtStopServerListening(nullptr);
  }
  if (WaitForSingleObject(thread, wait_ms) == WAIT_OBJECT_0) {
    CloseHandle(thread);
    return;
  }
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.stopping) CloseHandle(s.stopping);
  s.stopping = thread;
}

void ForgetServer() {
  ServerState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  for (HANDLE* handle : {&s.thread, &s.stopping}) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
  }
  s.thread_id = 0;
}

}  // namespace zp::qnmsgs
