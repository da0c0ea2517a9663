// The agent's request service: its start tick, the receipt of requests on the transport's
// dispatcher thread, and their dispatch one after another on the agent window's thread.
//
// Start takes AgentStartTick and announces the agent; the agent service opens the socket
// before and wires AgentServiceCallback to it. Stop closes the core's side of the socket
// (after it returns nothing more reaches the transport) and drops the queued requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "agent/portable/agent_endpoint.h"
#include "agent/portable/agent_object.h"
#include "agent/portable/client_user_table.h"
#include "agent/portable/request_queue.h"
#include "agent/portable/tick_clock.h"

namespace zp {

struct QNAgentRequest;

// The agent window as the receiving side needs it.
class AgentWindowLink {
 public:
  virtual ~AgentWindowLink() = default;
  virtual bool WindowExists() = 0;
  // Queues DispatchAgentRequests for the agent window's thread.
  virtual void PostRequestQueued() = 0;
};

class AgentRequestService {
 public:
  AgentRequestService(TickClock& clock, QNRequestQueue& queue, QNClientUserTable& users,
                      AgentWindowLink& window)
      : clock_(clock), queue_(queue), users_(users), window_(window) {}

  // Takes AgentStartTick, makes the end-point over `transport` and announces the start
  // (agent event, result 1) to end-point 1 of every computer and of the own computer.
  // Returns the end-point.
  std::shared_ptr<AgentEndpoint> Start(AgentTransport& transport);
  void Stop();
  uint32_t AgentStartTick();

  // The agent object the handlers use; null answers -1062.
  void SetAgentObject(AgentObject* agent) { agent_ = agent; }

  // The transport's service callback (dispatcher thread): checks and copies the message,
  // queues it and has the window thread dispatch it. Malformed messages, and any message
  // while the agent window does not exist, are dropped without a reply.
  void AgentServiceCallback(uint32_t context, const PTAddress& sender, uint32_t sequence,
                            const uint8_t* data, size_t length);

  // On the window thread: runs every queued request.
  void DispatchAgentRequests();

 private:
  void Dispatch(std::unique_ptr<QNAgentRequest> request);
  void ConnectPrinter(std::unique_ptr<QNAgentRequest> request);
  void ConnectPort(std::unique_ptr<QNAgentRequest> request);
  void NotifyOn(std::unique_ptr<QNAgentRequest> request);
  void NotifyOff(std::unique_ptr<QNAgentRequest> request);
  void Forward(std::unique_ptr<QNAgentRequest> request);

  TickClock& clock_;
  QNRequestQueue& queue_;
  QNClientUserTable& users_;
  AgentWindowLink& window_;
  AgentObject* agent_ = nullptr;
  std::mutex endpoint_mutex_;
  std::shared_ptr<AgentEndpoint> endpoint_;
};

}  // namespace zp
