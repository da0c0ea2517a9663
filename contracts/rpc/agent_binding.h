// The module's binding to the agent's RPC interface: one QNRpcBinding over the implicit
// handle of the interface's client stubs, made on first use and freed at module unload.
#pragma once

#include "contracts/rpc/rpc_binding.h"

namespace zp {

// The binding, or null when it cannot be made (no memory); see NoBindingResult.
QNRpcBinding* GetRpcBinding();

// What a caller reports when GetRpcBinding gives null: the negated last error, or -14.
long NoBindingResult();

}  // namespace zp
