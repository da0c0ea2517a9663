// The transport as the agent access library uses it: one socket per connection index with
// that index's settings, requests to the agent, and the dispatcher thread's identity. The
// Win32 library implements it over the PT_ functions; the native tests over a scripted
// fake agent. Replies and notifications come back through AgentConnections::DispatchReply
// and DispatchNotification, on the dispatcher thread.
#pragma once

#include <cstdint>

#include "contracts/portable/message_types.h"
#include "contracts/portable/property_list.h"
#include "transport/portable/socket_core.h"

namespace zp {

// Own end-point and timing of each connection index: index 0 an automatic id, 1000 ms
// and one resend; indexes 1 to 3 ids 1 to 3, 2000 ms and no resend.
struct ConnectionSettings {
  uint32_t endpoint_id;
  uint32_t timeout_ms;
  uint32_t resends;
};
inline constexpr uint32_t kConnectionCount = 4;
inline ConnectionSettings SettingsOfConnection(uint32_t index) {
  if (index == 0) return {0, 1000, 1};
  return {index, 2000, 0};
}

class AgentTransport {
 public:
  virtual ~AgentTransport() = default;
  // Opens the socket of connection index (settings above): 0 or a negative error.
  virtual int32_t OpenSocket(uint32_t index, PTSocket** socket) = 0;
  // Closes a socket; its pending requests are dropped without their callbacks.
  virtual void CloseSocket(PTSocket* socket) = 0;
  // Sends one request: its sequence number, or 0 with *error set (negative). Its reply
  // or time-out comes back to DispatchReply with call, the pending call it was sent for,
  // perhaps before this returns.
  virtual uint32_t SendRequest(PTSocket* socket, const PTAddress& destination, uint32_t code,
                               uint32_t id1, uint32_t id2, const char* text, uint32_t param,
                               uint32_t list_count, const PropertyList* lists, uintptr_t call,
                               int32_t* error) = 0;
  // True on the thread that delivers replies and notifications.
  virtual bool OnDispatcherThread() = 0;
};

}  // namespace zp
