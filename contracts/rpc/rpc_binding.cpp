/*
 * Shares one lazily made "ncalrpc" binding among threads, with all state behind lock_. Methods
 * ending in Locked expect lock_ held. CallGuarded binds and counts the call as in flight, then
 * runs the stub body outside the lock under RunGuarded. An exception, Unbind or Free only sets
 * failed_ while calls are in flight, and the last call to leave frees the binding, so a handle is
 * never freed under a running call.
 */
#include "contracts/rpc/rpc_binding.h"

#include "platform/rpc/exception_guard.h"
#include "contracts/rpc/rpc_protocol_setting.h"

namespace zp {

// Examples: 1753 gives -1722, 5 gives -5, and 0xC0000005 passes as is; with Windows' 32-bit long
// it stays negative.
long RpcExceptionResult(uint32_t code) {
  if (code == 0 || code == EPT_S_NOT_REGISTERED) return -RPC_S_SERVER_UNAVAILABLE;
  if (code >= 0x80000000u) return static_cast<long>(code);
  return -static_cast<long>(code);
}

QNRpcBinding::QNRpcBinding(handle_t* implicit_handle)
    : handle_(implicit_handle),
      protocol_check_(ReadRpcProtocolValue(kRpcClientProtocols, "ncalrpc")) {
  InitializeCriticalSection(&lock_);
}

QNRpcBinding::~QNRpcBinding() {
  Unbind();
  DeleteCriticalSection(&lock_);
}

long QNRpcBinding::Bind() {
  EnterCriticalSection(&lock_);
  long result = BindLocked();
  LeaveCriticalSection(&lock_);
  return result;
}

void QNRpcBinding::Unbind() {
  EnterCriticalSection(&lock_);
  if (bound_ && in_flight_ == 0) FreeLocked();
  else if (bound_) failed_ = true;  // freed when the last call in flight ends
  LeaveCriticalSection(&lock_);
}

RPC_STATUS QNRpcBinding::Free() {
  EnterCriticalSection(&lock_);
  RPC_STATUS status = RPC_S_OK;
  // Runs even when unbound: with no string binding FreeLocked only clears the flags and returns
  // RPC_S_OK.
  if (in_flight_ == 0) status = FreeLocked();
  else failed_ = true;
  LeaveCriticalSection(&lock_);
  return status;
}

bool QNRpcBinding::bound() {
  EnterCriticalSection(&lock_);
  bool result = bound_;
  LeaveCriticalSection(&lock_);
  return result;
}

long QNRpcBinding::BindLocked() {
  if (bound_) return 0;
  RPC_STATUS status = RpcStringBindingComposeA(
      nullptr, reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncalrpc")), nullptr, nullptr,
      nullptr, &string_binding_);
  // The string binding is kept only while bound, and FreeLocked uses it to decide whether a handle
  // is to be freed.
  if (status == RPC_S_OK) status = RpcBindingFromStringBindingA(string_binding_, handle_);
  if (status != RPC_S_OK) {
    if (string_binding_) RpcStringFreeA(&string_binding_);
    string_binding_ = nullptr;
    SetLastError(status);
    return -static_cast<long>(status);
  }
  bound_ = true;
  return 0;
}

RPC_STATUS QNRpcBinding::FreeLocked() {
  bound_ = false;
  failed_ = false;
  RPC_STATUS status = RPC_S_OK;
  if (string_binding_) {
    status = RpcStringFreeA(&string_binding_);
    string_binding_ = nullptr;
    // The handle is freed only after the string freed cleanly; RpcBindingFree nulls *handle_,
    // which the tests check.
    if (status == RPC_S_OK && *handle_) status = RpcBindingFree(handle_);
  }
  return status;
}

long QNRpcBinding::CallGuarded(long (*body)(void*), void* context, bool* stale) {
  EnterCriticalSection(&lock_);
  // A binding whose call failed is replaced once nothing uses it any more.
  if (failed_ && in_flight_ == 0) FreeLocked();
  // Taken before BindLocked, so a binding made by this very call never counts as stale and is not
  // retried.
  const bool was_bound = bound_;
  long result = BindLocked();
  // Counted under the same lock as the free checks, so no other thread frees the handle while this
  // body runs.
  if (result == 0) ++in_flight_;
  LeaveCriticalSection(&lock_);
  if (result != 0) return result;

  uint32_t code = 0;
  // Bundles function, context and result so a captureless lambda, which converts to the plain
  // function pointer RunGuarded takes, can carry them.
  struct Frame {
    long (*body)(void*);
    void* context;
    long result;
  } frame = {body, context, 0};
  bool completed = RunGuarded(
      [](void* f) {
        Frame* call = static_cast<Frame*>(f);
        call->result = call->body(call->context);
      },
      &frame, &code);

  EnterCriticalSection(&lock_);
  --in_flight_;
  if (!completed) failed_ = true;
  // Any thread's failure marks the binding; whichever call leaves last frees it, and the next call
  // binds anew.
  if (failed_ && in_flight_ == 0) FreeLocked();
  LeaveCriticalSection(&lock_);
  if (completed) return frame.result;
  result = RpcExceptionResult(code);
  // Example: the server restarted on a new end-point, an old binding's call raises 1722, stale
  // becomes true and CallRetryingStale tries once more.
  if (stale) *stale = was_bound && result == -RPC_S_SERVER_UNAVAILABLE;
  return result;
}

}  // namespace zp
