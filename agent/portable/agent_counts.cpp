/*
 * Counts what the agent holds for clients by walking its printer queues and then its registry's
 * devices, counting only client-kind sinks as subscriptions and gathering each distinct client
 * address along the way. Port reference holders also join that address set, so clients is the
 * number of distinct end-points across all three sources.
 */
#include "agent/portable/agent_counts.h"

#include <algorithm>

#include "agent/portable/client_sink.h"
#include "agent/portable/qn_agent.h"

namespace zp {

namespace {

void AddClient(std::vector<PTAddress>& clients, const PTAddress& who) {
  // A linear search keeps each address once, so one client subscribed in several lists counts as
  // one.
  if (std::find(clients.begin(), clients.end(), who) == clients.end()) clients.push_back(who);
}

// The client subscriptions of one list, each client's end-point added to clients.
uint32_t CountClientSubscriptions(QNSubscriberList& list, std::vector<PTAddress>& clients) {
  uint32_t n = 0;
  for (const auto& sink : list.Sinks()) {
    // Other sinks, such as a printer queue's own subscription to its device, are skipped here, yet
    // still appear in the device's subscribers.
    if (sink->Kind() != SinkKind::kClient) continue;
    ++n;
    AddClient(clients, static_cast<const QNClientSink&>(*sink).Target()->address);
  }
  return n;
}

}  // namespace

AgentCounts CountAgent(QNAgent& agent, size_t requests_waiting) {
  AgentCounts out;
  std::vector<PTAddress> clients;
  for (const auto& queue : agent.Queues())
    out.subscriptions += CountClientSubscriptions(*queue, clients);
  // Without a registry no devices are listed or counted.
  if (QNDeviceRegistry* registry = agent.Registry()) {
    for (QNNetDevice* device : registry->Devices()) {
      out.subscriptions += CountClientSubscriptions(*device, clients);
      AgentDeviceCount d;
      d.handle = device->DeviceHandle();
      d.waiting = static_cast<uint32_t>(device->WorkWaiting());
      d.subscribers = static_cast<uint32_t>(device->SubscriberCount());
      out.devices.push_back(d);
    }
  }
  const std::vector<PTAddress> holders = agent.PortReferenceHolders();
  out.port_references = static_cast<uint32_t>(holders.size());
  for (const PTAddress& who : holders) AddClient(clients, who);
  out.clients = static_cast<uint32_t>(clients.size());
  // Passed through as given; window_longest_ms stays zero here.
  out.requests_waiting = static_cast<uint32_t>(requests_waiting);
  return out;
}

}  // namespace zp
