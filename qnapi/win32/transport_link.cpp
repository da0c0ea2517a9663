/*
 * Adapts the agent access library's AgentTransport interface to the transport's PT_ functions.
 * OpenSocket gives each socket an address built from this computer's name and the connection's
 * end-point id, then routes its notifications to this link. SendRequest passes the pending call as
 * the transport's context, so replies come back carrying the call rather than the link; OnReply
 * therefore finds the link through the process-wide pointer that Attach sets. Attach must run
 * before any traffic, or replies and notifications are dropped.
 */
#include "qnapi/win32/transport_link.h"

#include <windows.h>

#include <atomic>

#include "base/portable/text_routines.h"
#include "base/win32/os_info.h"
#include "transport/win32/transport_messages.h"
#include "transport/win32/transport_sockets.h"

namespace zp {
namespace {

// OnReply's only way to reach a link; the link attached last wins.
std::atomic<TransportLink*> g_attached_link{nullptr};

}  // namespace

TransportLink::~TransportLink() {
  TransportLink* self = this;
  // The pointer is cleared only if it still names this link, so destroying an older link does not
  // detach a newer one.
  g_attached_link.compare_exchange_strong(self, nullptr);
}

void TransportLink::Attach(AgentConnections* connections) {
  connections_ = connections;
  g_attached_link = this;
}

// On success this returns 0, not the transport's id; a negative id is passed through unchanged and
// the socket is not configured.
int32_t TransportLink::OpenSocket(uint32_t index, PTSocket** socket) {
  const ConnectionSettings settings = SettingsOfConnection(index);
  PTAddress own{};
  CopyTextCut(own.computer, sizeof(own.computer), OwnComputerName());
  own.id = settings.endpoint_id;
  const int32_t id = PT_OpenSocket(&own, nullptr, socket);
  if (id < 0) return id;
  PT_SetResponseTimeout(*socket, settings.timeout_ms, settings.resends);
  // Notifications carry this link as their context, unlike replies, so OnNotify needs no global.
  PT_SetNotifyCallback(*socket, &TransportLink::OnNotify, this);
  return 0;
}

void TransportLink::CloseSocket(PTSocket* socket) { PT_CloseSocket(socket); }

uint32_t TransportLink::SendRequest(PTSocket* socket, const PTAddress& destination, uint32_t code,
                                    uint32_t id1, uint32_t id2, const char* text, uint32_t param,
                                    uint32_t list_count, const PropertyList* lists,
                                    uintptr_t call, int32_t* error) {
  const uint32_t sequence =
      PT_RequestMessage(socket, &destination, code, id1, id2, text, param, list_count, lists,
                        &TransportLink::OnReply, reinterpret_cast<void*>(call));
  // A sequence of 0 means the request was not sent. The error is the negated last error (1722
  // gives -1722), or -kErrorDestinationUnavailable if none was set; on success *error is left
  // untouched.
  if (sequence == 0) {
    const DWORD last = GetLastError();
    *error = last ? -static_cast<int32_t>(last) : -kErrorDestinationUnavailable;
  }
  return sequence;
}

bool TransportLink::OnDispatcherThread() { return PT_IsDispatcherThread() != 0; }

void TransportLink::OnReply(void* context, PTSocket* socket, const PTAddress* sender,
                            int32_t status, uint32_t sequence, const void* data,
                            uint32_t length) {
  // With no link attached, or no connections on it, the reply is dropped silently.
  TransportLink* self = g_attached_link;
  if (self && self->connections_)
    self->connections_->DispatchReply(reinterpret_cast<uintptr_t>(context), socket, sender,
                                      status, sequence, data, length);
}

void TransportLink::OnNotify(void* context, PTSocket* socket, const PTAddress* sender, uint32_t,
                             const void* data, uint32_t length) {
  auto* self = static_cast<TransportLink*>(context);
  if (self->connections_) self->connections_->DispatchNotification(socket, sender, data, length);
}

}  // namespace zp
