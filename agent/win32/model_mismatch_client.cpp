/*
 * Sends the model-mismatch notice to the job owner's computer. NotifyModelMismatch copies the
 * target's computer and user into terminated buffers, reads this computer's name and probes which
 * notify protocols the client list allows. It then tries each attempt PlanModelNotify returns, in
 * order, until one call gives a non-negative result. PlanModelNotify is told whether the target is
 * this computer and whether the server's named mapping can be opened.
 */
#include "agent/win32/model_mismatch_client.h"

#include <windows.h>
#include <rpc.h>

#include "agent/portable/model_mismatch_route.h"
#include "agent/win32/notify_binding.h"
#include "contracts/rpc/rpc_binding.h"
#include "contracts/rpc/rpc_protocol_setting.h"
#include "manager_rpc.h"
#include "platform/rpc/exception_guard.h"

namespace zp {
namespace {

// The notification server holds this mapping while it listens.
constexpr char kManagerMarker[] = "QN_MANAGER_RPC_PROCESS";

// One call over its own binding: the server's result, the negated RPC status of a failed
// bind, or the result of the exception that ended the call.
long CallManager(const NotifyAttempt& attempt, const char* printer, long kind,
                 const char* user) {
  handle_t binding = nullptr;
  const RPC_STATUS status = MakeNotifyBinding(attempt, &binding);
  if (status != RPC_S_OK) return -static_cast<long>(status);
  if (attempt.remote) RpcMgmtSetComTimeout(binding, RPC_C_BINDING_MIN_TIMEOUT);
  long result = 0;
  uint32_t code = 0;
  // An RPC exception is converted by RpcExceptionResult instead of leaving the function, so the
  // binding below is freed on every path after a successful bind.
  if (!RunGuarded([&] { result = ManagerModelNotify(binding, printer, kind, user); }, &code))
    result = RpcExceptionResult(code);
  RpcBindingFree(&binding);
  return result;
}

bool ManagerMarkerExists() {
  // Opening for read only tests that the mapping exists; the handle is closed at once.
  HANDLE marker = OpenFileMappingA(FILE_MAP_READ, FALSE, kManagerMarker);
  if (!marker) return false;
  CloseHandle(marker);
  return true;
}

}  // namespace

uint8_t ProbeRpcProtocols(int which, uint8_t requested) {
  uint8_t allowed = 0;
  // Walks the single bits 1, 2, 4 and so on up to kRpcProtocolNamedPipe. The bit != 0 test ends
  // the loop if the shift wraps to zero. Example: requested 0x3F with ncalrpc, TCP and named pipes
  // listed yields exactly those three bits.
  for (uint8_t bit = 1; bit != 0 && bit <= kRpcProtocolNamedPipe; bit = static_cast<uint8_t>(bit << 1))
    if ((requested & bit) && ReadRpcProtocolValue(which, RpcProtocolSequence(bit)) == 0)
      allowed |= bit;
  return allowed;
}

long NotifyModelMismatch(const char* printer, long kind, const AgentNotifyTarget& target) {
  // One byte longer than the field and zeroed, so the copy is always terminated even when the
  // field has no terminator.
  char computer[sizeof(target.computer) + 1] = {};
  lstrcpynA(computer, target.computer, sizeof(target.computer));
  char user[sizeof(target.user) + 1] = {};
  lstrcpynA(user, target.user, sizeof(target.user));
  char own[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD own_size = sizeof(own);
  if (!GetComputerNameA(own, &own_size)) return -static_cast<long>(GetLastError());

  const uint8_t allowed = ProbeRpcProtocols(kRpcClientProtocols, kNotifyProbedProtocols);
  const bool local = IsOwnComputer(computer, own);
  for (const NotifyAttempt& attempt :
       PlanModelNotify(computer, own, allowed, local && ManagerMarkerExists())) {
    const long result = CallManager(attempt, printer, kind, NotifyUserName(user));
    // The first non-negative result wins; a negative one moves on to the next attempt.
    if (result >= 0) return result;
  }
  // When every attempt fails, or none is planned, the result is 0, not the last error.
  return 0;
}

}  // namespace zp
