/*
 * Connects the agent core to the transport: it opens a socket at this computer's name and the
 * agent's service end-point, and one global transport object sends the core's replies and
 * notifications and checks whether senders are alive. A service callback hands received requests
 * to the core. Start stores the socket in the transport and host before the service starts, and
 * wires the callback last, so requests reach only a started service. Stop undoes this in reverse
 * order.
 */
#include "agent/win32/agent_endpoints.h"

#include <windows.h>

#include "base/win32/os_info.h"
#include "transport/win32/transport_messages.h"
#include "transport/win32/transport_sockets.h"

namespace zp {

namespace {

class SocketTransport final : public AgentTransport {
 public:
  // Null until StartAgentEndpoints opens the socket, and null again after StopAgentEndpoints.
  PTSocket* socket = nullptr;

  int32_t SendReply(const PTAddress& to, uint32_t request_code, uint32_t id1, uint32_t id2,
                    const char* text, uint32_t sequence, int32_t status, uint32_t list_count,
                    const PropertyList* lists) override {
    return PT_ReplyMessage(socket, &to, request_code, id1, id2, text, sequence, status,
                           list_count, lists);
  }
  int32_t SendNotify(const PTAddress& to, uint32_t code, uint32_t id1, uint32_t id2,
                     const char* text, uint32_t param, uint32_t result, uint32_t list_count,
                     const PropertyList* lists) override {
    return PT_NotifyMessage(socket, &to, code, id1, id2, text, param, result, list_count, lists);
  }
  bool IsSenderAlive(const PTAddress& who) override {
    return PT_IsAddressAlive(socket, &who) != 0;
  }
};

SocketTransport g_transport;

void ServiceCallback(void* context, PTSocket* socket, const PTAddress* sender, uint32_t sequence,
                     const void* data, uint32_t length) {
  // The first argument is always 0 here. The sender is dereferenced, so it must not be null.
  static_cast<AgentRequestService*>(context)->AgentServiceCallback(
      0, *sender, sequence, static_cast<const uint8_t*>(data), length);
}

}  // namespace

int32_t StartAgentEndpoints(AgentRequestService& service, Win32AgentHost& host) {
  PTAddress own{};
  own.Set(OwnComputerName(), kAgentServiceEndpoint);
  PTSocket* socket = nullptr;
  const int32_t id = PT_OpenSocket(&own, nullptr, &socket);
  // If the open fails, the negative id is returned and nothing is stored or started.
  if (id < 0) return id;
  g_transport.socket = socket;
  host.SetSocket(socket);
  service.Start(g_transport);
  PT_SetServiceCallback(socket, &ServiceCallback, &service);
  return 0;
}

void StopAgentEndpoints(AgentRequestService& service, Win32AgentHost& host) {
  service.Stop();
  host.SetSocket(nullptr);
  if (g_transport.socket) {
    // The callback is removed before the socket closes, so it no longer hands requests to the
    // stopped service.
    PT_SetServiceCallback(g_transport.socket, nullptr, nullptr);
    PT_CloseSocket(g_transport.socket);
    g_transport.socket = nullptr;
  }
  // Runs even when no socket was open.
  PT_ShutdownTransport();
}

}  // namespace zp
