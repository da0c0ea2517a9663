// The binding of one model-mismatch call (model_mismatch_client.h). The agent runs under
// the system's account, and the computer it calls is the one a transport sender declared
// for the job's user, which nothing proves; so the binding gives the server it reaches
// nothing of that account:
// - it carries no authentication information of the agent: no credentials of its account
//   go out to another computer, so none can be relayed;
// - on this computer ("ncalrpc") it asks for identify-only impersonation, so that a
//   program that registered the notification interface may learn who calls but cannot act
//   as the caller. The local run time takes that level from the binding's security
//   quality of service, which it keeps only together with an authentication service; the
//   service of the local transport is the caller's own token, which never leaves the
//   computer. A run time that refuses the setting (Wine's answers
//   RPC_S_UNKNOWN_AUTHN_SERVICE) leaves the binding as it was and the call is made
//   anyway; the answer cannot come from the server, so no server can make the agent drop
//   the limit.
#pragma once

#include <windows.h>
#include <rpc.h>

#include "agent/portable/model_mismatch_route.h"

namespace zp {

// RpcBindingSetAuthInfoExA, or a test's recorder in its place. The run time's own is looked
// up when the binding is made, not imported: an older run time without it still starts the
// agent, and the call is then made without the limit, as where the setting is refused.
using SetBindingAuthInfo = RPC_STATUS(RPC_ENTRY*)(RPC_BINDING_HANDLE binding, RPC_CSTR principal,
                                                  unsigned long level, unsigned long service,
                                                  RPC_AUTH_IDENTITY_HANDLE identity,
                                                  unsigned long authorization,
                                                  RPC_SECURITY_QOS* quality);

// Makes the binding of attempt (no object id, its protocol sequence and address, no
// end-point, no options: the end-point mapper finds the server) and limits it as above.
// RPC_S_OK with *binding to free, or the status of the failed compose or bind.
RPC_STATUS MakeNotifyBinding(const NotifyAttempt& attempt, handle_t* binding,
                             SetBindingAuthInfo set_auth_info = nullptr);

}  // namespace zp
