// Connections to agents and the requests awaiting their replies.
//
// A connection (index 0..3) is one transport socket shared by every handle opened on that
// index; it exists from the first handle opened on it until its last handle is deleted
// (a closed handle that a call or callback still uses keeps it). CloseAll (the library's
// shutdown) closes every socket for good: no connection is made after it, and a connection
// whose handles are still in use stays, without its socket, until its last handle goes.
// Each request a handle sends is recorded as a pending call until its reply, its
// time-out, or a purge completes it: exactly once. A purge happens when the call's handle
// is closed and when a connection's socket is closed with calls still pending (the
// transport drops them silently): those complete with -1062, and a reply that comes
// later finds no call and is dropped. A pending call holds a reference on its handle
// (LiveHandles), so the handle outlives every completion of its calls.
//
// Threads: requests are sent from callers' threads; DispatchReply and DispatchNotification
// run on the transport's dispatcher thread, and purges on the thread that closes; every
// completion and handle event runs with no lock of this class held. A request is written
// with no lock held either (a write may wait for a peer's mutex): its call is recorded
// first under its own number, which its reply carries, so that a reply that comes before
// the send returns finds it. Locks: the table lock, then a connection's handle-list lock;
// the pending-call lock is never held with either. A connection's socket is written under
// both the table lock and its own lock, and read under either.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "contracts/portable/message_types.h"
#include "contracts/portable/property_list.h"
#include "qnapi/portable/agent_transport.h"
#include "qnapi/portable/live_handles.h"
#include "transport/portable/message_codec.h"

namespace zp {

class PrinterHandle;

struct QNConnection {
  std::mutex lock;  // guards handles and, with the table lock, socket
  PTSocket* socket = nullptr;
  uint32_t index = 0;
  std::vector<PrinterHandle*> handles;
};

// A completion: the reply's status and message (for a time-out the request itself; null
// after a purge or when the message does not unpack, then the status is an error).
using ReplyCompletion = std::function<void(int32_t status, const UnpackedMessage* message)>;

// The status of a call purged because its handle was closed or its socket closed under it.
inline constexpr int32_t kPurgedCallStatus = -1062;

class AgentConnections {
 public:
  AgentConnections(AgentTransport& transport, LiveHandles& handles);
  ~AgentConnections();
  AgentConnections(const AgentConnections&) = delete;
  AgentConnections& operator=(const AgentConnections&) = delete;

  // The connection of index for handle, created on first use; null for an index outside
  // 0..3, without memory, or after CloseAll. A connection whose socket failed to open tries
  // again here.
  QNConnection* GetConnection(uint32_t index, PrinterHandle* handle);
  // Takes the pending calls of handle (it is closing): each completes now with -1062.
  void PurgeHandleCalls(PrinterHandle* handle);
  // Removes handle from the connection (the handle is being deleted: no pending call holds
  // it any more); the last handle destroys the connection.
  void ReleaseConnectionHandle(QNConnection* connection, PrinterHandle* handle);
  // Records a pending call of handle (the caller holds a reference on it) and sends the
  // request to destination: 0, after which the completion runs exactly once; or -14
  // without memory, -1062 without a socket (also after CloseAll), or the negated transport
  // error, and the completion never runs.
  int32_t SendHandleRequest(QNConnection* connection, PrinterHandle* handle,
                            const PTAddress& destination, uint32_t code, uint32_t id1,
                            uint32_t id2, uint32_t param, const char* text, uint32_t list_count,
                            const PropertyList* lists, ReplyCompletion completion,
                            uintptr_t* call = nullptr);
  // Forgets the pending call (the number SendHandleRequest gave) without completing it:
  // true when it was still pending (a waiter that gave up removes its call so).
  bool ForgetPendingCall(uintptr_t call);

  // From the transport (dispatcher thread): the reply or time-out of pending call call.
  void DispatchReply(uintptr_t call, PTSocket* socket, const PTAddress* sender, int32_t status,
                     uint32_t sequence, const void* data, uint32_t length);
  void DispatchNotification(PTSocket* socket, const PTAddress* sender, const void* data,
                            uint32_t length);

  // Closes every socket and completes every pending call with -1062; from then on no
  // connection is made and no call is sent.
  void CloseAll();
  bool Closed();
  size_t PendingCount();
  bool HasConnection(uint32_t index);

 private:
  struct PendingCall {
    uintptr_t number;  // never 0; the transport hands it back with the reply
    QNConnection* connection;
    PTSocket* socket;
    PrinterHandle* handle;
    ReplyCompletion completion;
  };

  void OpenSocket(QNConnection* connection);
  void Destroy(QNConnection* connection);
  // Takes out of the pending list the calls matching; the caller completes them.
  std::list<PendingCall> TakeCalls(const std::function<bool(const PendingCall&)>& match);
  // Runs the completion of a call taken out of the list, then drops its handle reference.
  void Complete(PendingCall& call, int32_t status, const UnpackedMessage* message);

  AgentTransport& transport_;
  LiveHandles& handles_;
  std::mutex table_lock_;
  QNConnection* table_[kConnectionCount] = {};
  bool closed_ = false;  // under the table lock
  std::mutex pending_lock_;
  std::list<PendingCall> pending_;
  bool calls_closed_ = false;  // under the pending-call lock
  uintptr_t last_call_ = 0;
};

}  // namespace zp
