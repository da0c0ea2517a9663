// Who called the current RPC procedure: the print monitor's procedures are for the
// spooler, which runs as the system, and for administrators. The caller is impersonated
// and its token's user and groups are read; where the platform cannot impersonate the
// caller (Windows 95, a protocol without identities) it cannot tell.
#pragma once

namespace zp {

enum class RpcCallerTrust {
  kSystemOrAdministrator,
  kOther,
  kUnknown,  // the platform cannot tell
};

// Called on the RPC worker thread that runs the procedure.
RpcCallerTrust CheckRpcCaller();

}  // namespace zp
