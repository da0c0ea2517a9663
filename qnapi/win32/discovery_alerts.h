// Device discovery and the MIB alert stream over the agent's local RPC interface, through
// the module's binding; an RPC exception ends a call with its negated code (-1722 for a
// server that does not listen).
#pragma once

#include <cstdint>

#include "qnapi/win32/qnapi_exports.h"

namespace zp {

// Asks the agent on this computer for at most 5 devices; the callback gets them on a
// short-lived thread of its own about 20 ms later. 0, or the error (-14 without memory).
int32_t DiscoverDevices(uint8_t flags, void* context, QNDiscoveryCallback callback);
// Stores the agent's alert tick in *handle; starts the process's one alert thread when
// none runs (a second registration while one runs is not added). The tick's status.
int32_t OpenAlertStream(QNAlertCallback callback, void* context, int32_t* handle);
// Ends the alert stream and waits up to 5000 ms for the alert thread; 0 when it had ended
// or ends, also when it does not end in time (it then ends after its current wait).
int32_t CloseAlertStream(int32_t handle);
// Waits (bounded) for discovery threads still running; for the library's shutdown.
void WaitForDiscoveryThreads();

}  // namespace zp
