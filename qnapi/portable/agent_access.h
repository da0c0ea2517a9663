// The agent access library's process state: the transport it speaks through, the open
// handles, the connections and their pending calls, and the names it sends (own computer,
// user). The QN_ exports are thin calls into one instance; the tests make their own over
// a fake transport.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "qnapi/portable/agent_connections.h"
#include "qnapi/portable/agent_transport.h"
#include "qnapi/portable/live_handles.h"
#include "qnapi/portable/open_target.h"
#include "qnapi/portable/printer_handle.h"

namespace zp {

class AgentAccess {
 public:
  // Bound of a synchronous call's wait: the transport completes every request within its
  // time-out and resends, so this only guards against a completion that never comes.
  static constexpr uint32_t kSyncWaitMs = 60000;

  AgentAccess(AgentTransport& transport, const char* own_computer, const char* user_name);
  // Shuts down (below).
  ~AgentAccess();

  // Creates a printer handle on connection index and opens it: 0 with *out set, or the
  // error with *out null (-14 without memory, -87 for unusable names, -6 for an index
  // outside 0..3 or after the shutdown, also one that ran while this opened).
  int32_t OpenPrinter2(uint32_t index, const OpenRequest& request, QNHandle* out);
  // Closes and deletes a printer handle; -6 for anything else.
  int32_t ClosePrinter(QNHandle handle);
  // Creates a port handle for the device at address_pair (34 bytes) of kind (null: empty)
  // on connection 0 and connects it: 0 with *out set, or the error with *out null.
  int32_t OpenPort(const uint8_t* address_pair, const char* kind, QNHandle* out);
  // Closes and deletes a port handle; -6 for anything else.
  int32_t ClosePort(QNHandle handle);

  // Runs call(the handle value names) holding a reference to it: -6 when value is null,
  // names a closed handle or none of this library's, not of kinds, or after shutdown.
  template <class Call>
  int32_t With(QNHandle value, uint32_t kinds, Call&& call) {
    PrinterHandle* handle = shut_down_ ? nullptr : handles_.Acquire(value, kinds);
    if (!handle) return -6;
    const int32_t result = call(handle);
    handles_.Release(handle);
    return result;
  }

  // Closes every connection, completing their pending calls with -1062, and deletes the
  // handles still open; later calls on any handle give -6. For the owner, once its other
  // threads no longer call into the library.
  void Shutdown();

  AgentTransport& transport() { return transport_; }
  AgentConnections& connections() { return connections_; }
  LiveHandles& handles() { return handles_; }
  const char* own_computer() const { return own_computer_.c_str(); }
  const char* user_name() const { return user_name_.c_str(); }
  uint32_t sync_wait_ms() const { return sync_wait_ms_; }
  void set_sync_wait_ms(uint32_t ms) { sync_wait_ms_ = ms; }

 private:
  // Closes the handle of kind that value names: -6 when it names none.
  int32_t Close(QNHandle value, uint32_t kind);

  AgentTransport& transport_;
  LiveHandles handles_;
  AgentConnections connections_;
  std::string own_computer_;
  std::string user_name_;
  uint32_t sync_wait_ms_ = kSyncWaitMs;
  std::atomic<bool> shut_down_{false};
};

}  // namespace zp
