// The agent access library's road to the transport: AgentTransport over the PT_ functions
// of this process's transport, delivering replies and notifications to one
// AgentConnections.
#pragma once

#include "qnapi/portable/agent_connections.h"
#include "qnapi/portable/agent_transport.h"

namespace zp {

class TransportLink : public AgentTransport {
 public:
  // The process's one link: replies carry their pending call as the transport's context,
  // so they reach the connections through the link attached last.
  ~TransportLink() override;
  void Attach(AgentConnections* connections);

  int32_t OpenSocket(uint32_t index, PTSocket** socket) override;
  void CloseSocket(PTSocket* socket) override;
  uint32_t SendRequest(PTSocket* socket, const PTAddress& destination, uint32_t code,
                       uint32_t id1, uint32_t id2, const char* text, uint32_t param,
                       uint32_t list_count, const PropertyList* lists, uintptr_t call,
                       int32_t* error) override;
  bool OnDispatcherThread() override;

 private:
  static void OnReply(void* context, PTSocket* socket, const PTAddress* sender, int32_t status,
                      uint32_t sequence, const void* data, uint32_t length);
  static void OnNotify(void* context, PTSocket* socket, const PTAddress* sender,
                       uint32_t sequence, const void* data, uint32_t length);

  AgentConnections* connections_ = nullptr;
};

}  // namespace zp
