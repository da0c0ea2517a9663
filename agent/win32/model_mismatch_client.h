// The agent's side of the model-mismatch question: asks the notification server on the
// computer of the job's owner (QNManagerInterface, ManagerModelNotify) to tell the user
// that the printer's model could not be identified (kind 1) or differs from the driver's
// (kind 2). Each call makes and frees its own binding (notify_binding.h: it gives the
// server no credentials of the agent's account, and on this computer identification
// only), so concurrent calls never share one; calls to other computers get the shortest
// communication time-out, so that a computer that is off does not hold the print job long.
#pragma once

#include <cstdint>

#include "agent/win32/agent_rpc_server.h"

namespace zp {

// The server's result, or 0 when no call could be made; the negated error when the own
// computer name cannot be read.
long NotifyModelMismatch(const char* printer, long kind, const AgentNotifyTarget& target);

// The bits of `requested` (contracts/portable/rpc_protocol_bits.h) whose protocol sequence
// the computer's RPC protocol list `which` (kRpcServerProtocols or kRpcClientProtocols)
// names.
uint8_t ProbeRpcProtocols(int which, uint8_t requested);

}  // namespace zp
