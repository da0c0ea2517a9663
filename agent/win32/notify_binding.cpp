/*
 * Builds the RPC binding for one notification attempt: a string binding is composed from the
 * attempt's protocol sequence and address and turned into a handle. For a local attempt, an
 * authentication-info setter then asks for identify-only impersonation. The setter is the run
 * time's own unless a test passes one.
 */
#include "agent/win32/notify_binding.h"

namespace zp {
namespace {

// RPC_CSTR is a non-const unsigned char pointer, so the caller's text is cast to fit the run
// time's parameter types.
RPC_CSTR Text(const char* text) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text)); }

SetBindingAuthInfo RunTimeSetAuthInfo() {
  // GetModuleHandleA does not load the module, so null comes back when rpcrt4.dll is not already
  // in the process.
  HMODULE run_time = GetModuleHandleA("rpcrt4.dll");
  return run_time ? reinterpret_cast<SetBindingAuthInfo>(reinterpret_cast<void*>(
                        GetProcAddress(run_time, "RpcBindingSetAuthInfoExA")))
                  : nullptr;
}

}  // namespace

RPC_STATUS MakeNotifyBinding(const NotifyAttempt& attempt, handle_t* binding,
                             SetBindingAuthInfo set_auth_info) {
  *binding = nullptr;
  RPC_CSTR string_binding = nullptr;
  RPC_STATUS status = RpcStringBindingComposeA(nullptr, Text(attempt.protocol_sequence),
                                               Text(attempt.address.c_str()), nullptr, nullptr,
                                               &string_binding);
  if (status == RPC_S_OK) status = RpcBindingFromStringBindingA(string_binding, binding);
  // Freed on both paths, since the compose may have succeeded even when the bind failed.
  if (string_binding) RpcStringFreeA(&string_binding);
  if (status != RPC_S_OK) {
    *binding = nullptr;
    return status;
  }
  if (set_auth_info == nullptr) set_auth_info = RunTimeSetAuthInfo();
  if (!attempt.remote && set_auth_info != nullptr) {
    RPC_SECURITY_QOS quality = {RPC_C_SECURITY_QOS_VERSION, RPC_C_QOS_CAPABILITIES_DEFAULT,
                                RPC_C_QOS_IDENTITY_STATIC, RPC_C_IMP_LEVEL_IDENTIFY};
    // Refused: the binding stays as it was (see the header), and the call is made.
    set_auth_info(*binding, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_AUTHN_WINNT, nullptr,
                  RPC_C_AUTHZ_NONE, &quality);
  }
  return RPC_S_OK;
}

}  // namespace zp
