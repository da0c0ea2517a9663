// The binding through which a module calls an RPC interface on the own computer over
// "ncalrpc". The binding handle is the implicit handle of the interface's client stubs;
// no end-point is named, so the RPC run time finds the server's dynamic end-point through
// the end-point mapper.
//
// Calls go through Call(), which binds when needed and runs the stub call under the
// exception guard. After an exception the binding is freed, so the next call binds again.
// Threads share one binding: the handle is freed or replaced only when no call is using
// it; calls that start while a failed binding still has calls in flight use that binding.
#pragma once

#include <windows.h>
#include <rpc.h>

#include <cstdint>
#include <type_traits>

namespace zp {

// What an RPC exception code becomes as a result: its negated value; 0 and 1753 (no
// end-point registered: no server) become -1722 (server not listening); codes of
// 0x80000000 and above pass unchanged.
long RpcExceptionResult(uint32_t code);

class QNRpcBinding {
 public:
  explicit QNRpcBinding(handle_t* implicit_handle);
  ~QNRpcBinding();
  QNRpcBinding(const QNRpcBinding&) = delete;
  QNRpcBinding& operator=(const QNRpcBinding&) = delete;

  // 0 when bound (already or now); else the negated RPC status, also set as last error.
  long Bind();
  // Frees the binding when bound.
  void Unbind();
  // Clears the bound flag and frees the string binding and the handle; the RPC status.
  RPC_STATUS Free();

  bool bound();
  // ReadRpcProtocolValue(client list, "ncalrpc") at creation; binding does not depend on it.
  long protocol_check() const { return protocol_check_; }

  // Runs call() (one client stub call returning a long) through the binding: the bind
  // error, call()'s result, or RpcExceptionResult of the exception that ended it.
  template <class CallBody>
  long Call(CallBody&& call) {
    using Stored = std::remove_reference_t<CallBody>;
    return CallGuarded([](void* context) -> long { return (*static_cast<Stored*>(context))(); },
                       const_cast<void*>(static_cast<const void*>(&call)), nullptr);
  }

  // As Call, but a call that found no server on a binding made before it (the server was
  // restarted since, on another end-point) is made once more on a fresh binding. Such a
  // call never reached a server, so nothing is done twice.
  template <class CallBody>
  long CallRetryingStale(CallBody&& call) {
    using Stored = std::remove_reference_t<CallBody>;
    auto body = [](void* context) -> long { return (*static_cast<Stored*>(context))(); };
    void* context = const_cast<void*>(static_cast<const void*>(&call));
    bool stale = false;
    const long result = CallGuarded(body, context, &stale);
    return stale ? CallGuarded(body, context, nullptr) : result;
  }

 private:
  // *stale (when given): the call ended with "server not listening" on a binding that
  // existed before it.
  long CallGuarded(long (*body)(void*), void* context, bool* stale);
  long BindLocked();
  RPC_STATUS FreeLocked();

  CRITICAL_SECTION lock_;
  handle_t* handle_;
  long protocol_check_;
  bool bound_ = false;
  bool failed_ = false;  // an exception ended a call; free once no call is in flight
  int in_flight_ = 0;
  RPC_CSTR string_binding_ = nullptr;
};

}  // namespace zp
