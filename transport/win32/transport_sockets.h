// The transport's socket functions: one dispatcher thread per process polls every open
// socket's channel (at the poll interval, and at once when a local writer sets one of its
// end-points' wake events, end_point_wake.h), acknowledges and matches frames, resends requests and calls the
// callbacks. The agent program exports PT_GetSocketFunctions (ordinal 1),
// PT_SetNotifyCallback (2), PT_SetResponseTimeout (3) and PT_SetServiceCallback (4): give
// transport/win32/agent_transport_exports.def to its linker (target_link_options), as
// transport_peer does.
#pragma once

#include <cstdint>

#include "base/portable/error_numbers.h"
#include "contracts/portable/message_types.h"
#include "transport/portable/socket_core.h"

namespace zp {

inline constexpr uint32_t kSocketFunctionsVersion = 256;

// Filled by PT_GetSocketFunctions; 40 bytes on 32-bit Windows.
struct PTSocketFunctions {
  uint32_t version;
  uint32_t size;
  int32_t (*OpenSocket)(const PTAddress* own, const PTSocketTiming* timing, PTSocket** socket);
  int32_t (*CloseSocket)(PTSocket* socket);
  uint32_t (*SendRequest)(PTSocket* socket, const PTAddress* destination, const void* data,
                          uint32_t length, PTReplyCallback callback, void* context);
  int32_t (*SendReply)(PTSocket* socket, const PTAddress* destination, uint32_t sequence,
                       int32_t status, uint32_t extra, const void* data, uint32_t length);
  int32_t (*SendNotify)(PTSocket* socket, const PTAddress* destination, const void* data,
                        uint32_t length);
  void (*SetServiceCallback)(PTSocket* socket, PTServiceCallback callback, void* context);
  void (*SetNotifyCallback)(PTSocket* socket, PTNotifyCallback callback, void* context);
  void (*SetResponseTimeout)(PTSocket* socket, uint32_t timeout_ms, uint32_t resend_limit);
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PTSocketFunctions) == 40, "the table is 40 bytes on 32-bit Windows");
#endif

}  // namespace zp

extern "C" {

// Writes version 256 and the table's size first; then -1150 for a version above 256, -122
// for a size below the table's, else fills the pointers and returns 0.
int32_t PT_GetSocketFunctions(uint32_t version, uint32_t size, zp::PTSocketFunctions* table);

// The end-point id (>= 0) or a negative error: -87 when the dispatcher thread does not run.
// own null or id 0: the computer name and an automatic id.
int32_t PT_OpenSocket(const zp::PTAddress* own, const zp::PTSocketTiming* timing,
                      zp::PTSocket** socket);
int32_t PT_CloseSocket(zp::PTSocket* socket);
// The request's sequence number; 0 on failure, with the positive error as the last error.
uint32_t PT_SendRequest(zp::PTSocket* socket, const zp::PTAddress* destination, const void* data,
                        uint32_t length, zp::PTReplyCallback callback, void* context);
int32_t PT_SendReply(zp::PTSocket* socket, const zp::PTAddress* destination, uint32_t sequence,
                     int32_t status, uint32_t extra, const void* data, uint32_t length);
int32_t PT_SendNotify(zp::PTSocket* socket, const zp::PTAddress* destination, const void* data,
                      uint32_t length);
void PT_SetServiceCallback(zp::PTSocket* socket, zp::PTServiceCallback callback, void* context);
void PT_SetNotifyCallback(zp::PTSocket* socket, zp::PTNotifyCallback callback, void* context);
void PT_SetResponseTimeout(zp::PTSocket* socket, uint32_t timeout_ms, uint32_t resend_limit);
int PT_IsAddressAlive(zp::PTSocket* socket, const zp::PTAddress* address);

// True on the dispatcher thread, where a caller must not wait for a reply (it would never
// be delivered).
int PT_IsDispatcherThread();

// Stops the dispatcher thread and closes every socket, for the owners of the transport
// (the agent when it stops, a library before it is unloaded): nonzero once the dispatcher
// thread has ended, or when none runs. It waits for the thread up to kTransportStopWaitMs
// (10 s); when a callback the thread runs has not returned by then it returns 0, and the
// thread, never terminated, keeps its sockets and ends when the callback returns: whatever
// that callback and the code after it may reach must stay. The next socket opened starts a new
// dispatcher; a later stop does not wait for the thread given up on. On the dispatcher
// thread itself it only asks the thread to end: 0.
int PT_ShutdownTransport();

}  // extern "C"

namespace zp {

// Test hooks. The channel class a socket binds is chosen by the mailslot probe unless the
// environment variable ZP_TRANSPORT_CHANNEL says "mailslot" or "shared"; tests set it so
// that both classes run between two processes. The write filter drops chosen outgoing
// frames as if they were lost.
void SetTransportWriteFilter(TransportCore::WriteFilter filter, void* context);
// How long PT_ShutdownTransport waits for the dispatcher thread: kTransportStopWaitMs
// unless a test of a callback that outlives the wait sets less (more is cut to it). Any
// thread; read at the next stop.
inline constexpr uint32_t kTransportStopWaitMs = 10000;
void SetTransportStopWait(uint32_t ms);

}  // namespace zp
