#include "qnapi/portable/agent_connections.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "base/portable/text_routines.h"
#include "qnapi/portable/printer_handle.h"

namespace zp {

AgentConnections::AgentConnections(AgentTransport& transport, LiveHandles& handles)
    : transport_(transport), handles_(handles) {}

AgentConnections::~AgentConnections() {
  CloseAll();
  // Those kept for handles still in use go with it: no handle may outlive this.
  for (QNConnection* connection : table_) delete connection;
}

void AgentConnections::OpenSocket(QNConnection* connection) {
  PTSocket* socket = nullptr;
  if (transport_.OpenSocket(connection->index, &socket) < 0) return;
  std::lock_guard<std::mutex> hold(connection->lock);
  connection->socket = socket;
}

QNConnection* AgentConnections::GetConnection(uint32_t index, PrinterHandle* handle) {
  if (index >= kConnectionCount) return nullptr;
  std::lock_guard<std::mutex> table(table_lock_);
  // An open that passed its library's shutdown check before CloseAll ran gets nothing.
  if (closed_) return nullptr;
  QNConnection* connection = table_[index];
  if (!connection) {
    connection = new (std::nothrow) QNConnection;
    if (!connection) return nullptr;
    connection->index = index;
    table_[index] = connection;
  }
  // A socket that failed to open is tried again, so that one failure does not fail every
  // later handle of the index until all of them are closed.
  if (!connection->socket) OpenSocket(connection);
  std::lock_guard<std::mutex> hold(connection->lock);
  connection->handles.push_back(handle);
  return connection;
}

std::list<AgentConnections::PendingCall> AgentConnections::TakeCalls(
    const std::function<bool(const PendingCall&)>& match) {
  std::list<PendingCall> taken;
  std::lock_guard<std::mutex> hold(pending_lock_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto next = std::next(it);
    if (match(*it)) taken.splice(taken.end(), pending_, it);
    it = next;
  }
  return taken;
}

void AgentConnections::Complete(PendingCall& call, int32_t status,
                                const UnpackedMessage* message) {
  if (call.completion) call.completion(status, message);
  if (call.handle) handles_.Release(call.handle);
}

void AgentConnections::PurgeHandleCalls(PrinterHandle* handle) {
  for (auto& call : TakeCalls([&](const PendingCall& c) { return c.handle == handle; }))
    Complete(call, kPurgedCallStatus, nullptr);
}

void AgentConnections::ReleaseConnectionHandle(QNConnection* connection, PrinterHandle* handle) {
  if (!connection) return;
  bool destroy = false;
  {
    std::lock_guard<std::mutex> table(table_lock_);
    // A handle's connection stays in the table until its last handle goes, also after
    // CloseAll.
    QNConnection** slot = std::find(std::begin(table_), std::end(table_), connection);
    if (slot == std::end(table_)) return;
    std::lock_guard<std::mutex> hold(connection->lock);
    auto& list = connection->handles;
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    if (list.empty()) {
      *slot = nullptr;
      destroy = true;
    }
  }
  if (destroy) Destroy(connection);
}

void AgentConnections::Destroy(QNConnection* connection) {
  // Out of the table and without handles, it is this thread's alone. The transport drops
  // a closed socket's requests without their callbacks: they are completed here.
  auto calls = TakeCalls([&](const PendingCall& c) { return c.connection == connection; });
  if (connection->socket) transport_.CloseSocket(connection->socket);
  for (auto& call : calls) Complete(call, kPurgedCallStatus, nullptr);
  delete connection;
}

void AgentConnections::CloseAll() {
  std::vector<PTSocket*> sockets;
  std::vector<QNConnection*> unused;
  {
    std::lock_guard<std::mutex> table(table_lock_);
    closed_ = true;
    for (QNConnection*& slot : table_) {
      if (!slot) continue;
      std::lock_guard<std::mutex> hold(slot->lock);
      if (slot->socket) sockets.push_back(slot->socket);
      slot->socket = nullptr;
      // A connection that handles still name stays until the last of them is deleted: an
      // open or a call in progress on another thread may still read it.
      if (slot->handles.empty()) {
        unused.push_back(slot);
        slot = nullptr;
      }
    }
  }
  std::list<PendingCall> calls;
  {
    std::lock_guard<std::mutex> hold(pending_lock_);
    calls_closed_ = true;
    calls.swap(pending_);
  }
  // The transport drops a closed socket's requests without their callbacks: complete them.
  for (PTSocket* socket : sockets) transport_.CloseSocket(socket);
  for (auto& call : calls) Complete(call, kPurgedCallStatus, nullptr);
  for (QNConnection* connection : unused) delete connection;
}

bool AgentConnections::Closed() {
  std::lock_guard<std::mutex> table(table_lock_);
  return closed_;
}

int32_t AgentConnections::SendHandleRequest(QNConnection* connection, PrinterHandle* handle,
                                            const PTAddress& destination, uint32_t code,
                                            uint32_t id1, uint32_t id2, uint32_t param,
                                            const char* text, uint32_t list_count,
                                            const PropertyList* lists,
                                            ReplyCompletion completion, uintptr_t* call_out) {
  if (!connection) return -kErrorDestinationUnavailable;
  PTSocket* socket;
  {
    std::lock_guard<std::mutex> hold(connection->lock);
    socket = connection->socket;
  }
  if (!socket) return -kErrorDestinationUnavailable;
  uintptr_t number;
  {
    std::lock_guard<std::mutex> hold(pending_lock_);
    // Closed meanwhile: the socket is closed or about to be, and no purge would come.
    if (calls_closed_) return -kErrorDestinationUnavailable;
    if (++last_call_ == 0) ++last_call_;
    number = last_call_;
    try {
      pending_.push_back(PendingCall{number, connection, socket, handle, std::move(completion)});
    } catch (const std::bad_alloc&) {
      return -kErrorOutOfMemory;
    }
    if (handle) handles_.Retain(handle);
  }
  // Written with no lock held: replies of other calls are dispatched meanwhile.
  int32_t error = 0;
  const uint32_t sequence = transport_.SendRequest(socket, destination, code, id1, id2, text,
                                                   param, list_count, lists, number, &error);
  if (sequence == 0) {
    // Forgotten unless a close took it meanwhile: then its completion has run, once, and
    // the call counts as accepted.
    if (ForgetPendingCall(number)) return error < 0 ? error : -kErrorDestinationUnavailable;
  }
  if (call_out) *call_out = number;
  return 0;
}

bool AgentConnections::ForgetPendingCall(uintptr_t number) {
  auto calls = TakeCalls([&](const PendingCall& c) { return c.number == number; });
  for (auto& call : calls)
    if (call.handle) handles_.Release(call.handle);
  return !calls.empty();
}

void AgentConnections::DispatchReply(uintptr_t number, PTSocket* socket, const PTAddress*,
                                     int32_t status, uint32_t, const void* data,
                                     uint32_t length) {
  auto calls = TakeCalls([&](const PendingCall& c) {
    return c.number == number && c.socket == socket;
  });
  if (calls.empty()) return;
  PendingCall& call = calls.front();
  UnpackedMessage message;
  const bool unpacked =
      data && UnpackMessage(static_cast<const uint8_t*>(data), length, &message) == 0;
  // A reply that does not unpack still completes its call, as a malformed message.
  const int32_t result = unpacked ? status : (status < 0 ? status : -kErrorMalformedMessage);
  // Taken out of the list, the call is this reply's to complete: its handle is still
  // alive (the call's reference), even when a close is under way on another thread.
  Complete(call, result, unpacked ? &message : nullptr);
}

void AgentConnections::DispatchNotification(PTSocket* socket, const PTAddress* sender,
                                            const void* data, uint32_t length) {
  if (!data || length == 0 || !sender) return;
  UnpackedMessage message;
  if (UnpackMessage(static_cast<const uint8_t*>(data), length, &message) != 0) return;
  const uint32_t bits = message.header.code - kNotifyCodeBit;
  const bool agent_event = (bits & 8) != 0;
  char sender_name[sizeof(sender->computer) + 1] = {};
  std::memcpy(sender_name, sender->computer, sizeof(sender->computer));
  std::vector<PrinterHandle*> targets;
  {
    std::lock_guard<std::mutex> table(table_lock_);
    QNConnection* connection = nullptr;
    for (QNConnection* c : table_)
      if (c && c->socket == socket) connection = c;
    if (!connection) return;
    std::lock_guard<std::mutex> hold(connection->lock);
    for (PrinterHandle* h : connection->handles) {
      if (!EqualNamesIgnoreCase(h->ServerName(), sender_name)) continue;
      if (!agent_event && h->ObjectHandle() != message.header.id2) continue;
      if (handles_.Acquire(h->Value())) targets.push_back(h);
    }
  }
  for (PrinterHandle* h : targets) {
    if (agent_event)
      h->OnAgentEvent(message.header.result, message);
    else
      h->OnEvent(bits, message);
    handles_.Release(h);
  }
}

size_t AgentConnections::PendingCount() {
  std::lock_guard<std::mutex> hold(pending_lock_);
  return pending_.size();
}

bool AgentConnections::HasConnection(uint32_t index) {
  std::lock_guard<std::mutex> table(table_lock_);
  return index < kConnectionCount && table_[index] != nullptr;
}

}  // namespace zp
