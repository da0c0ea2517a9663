/*
 * Decides whether the caller of the running RPC procedure is the local system account or an
 * enabled Administrators member. It impersonates the caller, opens the thread token and compares
 * the token's user and groups with those two well-known SIDs. A failed impersonation or token open
 * gives kUnknown. Once impersonation succeeds, it is reverted on every path before returning.
 */
#include "agent/win32/rpc_caller_check.h"

#include <windows.h>
#include <rpc.h>

#include <vector>

namespace zp {
namespace {

// Whether the token's user is the local system account or one of its enabled groups is
// the built-in Administrators group.
bool TokenIsSystemOrAdministrator(HANDLE token) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr, administrators = nullptr;
  bool trusted = false;
  if (AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system) &&
      AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                               0, 0, 0, 0, 0, &administrators)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // A one-byte buffer keeps data() valid when the size query gave nothing; the buffer is then
    // not read.
    std::vector<BYTE> user(size ? size : 1);
    if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size))
      trusted = EqualSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, system) != FALSE;
    size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<BYTE> groups(size ? size : 1);
    // Groups are read only when the user was not already the system account.
    if (!trusted && size && GetTokenInformation(token, TokenGroups, groups.data(), size, &size)) {
      const auto* list = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
      for (DWORD i = 0; i < list->GroupCount && !trusted; ++i)
        trusted = (list->Groups[i].Attributes & SE_GROUP_ENABLED) &&
                  EqualSid(list->Groups[i].Sid, administrators);
    }
  }
  if (system) FreeSid(system);
  if (administrators) FreeSid(administrators);
  return trusted;
}

}  // namespace

RpcCallerTrust CheckRpcCaller() {
  if (RpcImpersonateClient(nullptr) != RPC_S_OK) return RpcCallerTrust::kUnknown;
  HANDLE token = nullptr;
  RpcCallerTrust trust = RpcCallerTrust::kUnknown;
  // OpenAsSelf is TRUE, so the access check uses the process's own security context, not the
  // impersonated caller's.
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    trust = TokenIsSystemOrAdministrator(token) ? RpcCallerTrust::kSystemOrAdministrator
                                                : RpcCallerTrust::kOther;
    CloseHandle(token);
  }
  RpcRevertToSelf();
  return trust;
}

}  // namespace zp
