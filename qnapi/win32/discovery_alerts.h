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
// no stream runs (a second registration while one runs is not added). A thread that has
// left its stream (the agent ended it or restarted, or a call failed) or is being closed
// is waited for (up to 5000 ms, else -1460) and a new stream starts. The tick's status.
int32_t OpenAlertStream(QNAlertCallback callback, void* context, int32_t* handle);
// Ends the alert stream (the agent answers the thread's pending pull at once) and waits up
// to 5000 ms for the alert thread; 0 when it had ended or ends, also when it does not end
// in time (its callback still runs): the thread is then kept, never terminated, for the
// next open or the shutdown to wait for. Made from the alert callback, it does not wait.
int32_t CloseAlertStream(int32_t handle);
// Ends the alert stream and returns once the alert thread has ended (it leaves at its
// pull's answer, after the caller's callback has returned); for the library's shutdown,
// which refuses the threads below first, so it never waits for itself.
void ShutdownAlertStream();
// Returns once every discovery thread has ended (each after the caller's callback); for
// the library's shutdown, as ShutdownAlertStream.
void WaitForDiscoveryThreads();
// True on the alert thread or on a discovery thread that has not ended: the threads of
// this file that run the caller's callbacks.
bool OnAlertOrDiscoveryThread();

}  // namespace zp
