// What the agent holds for its clients and devices, counted so that a person (or the soak,
// agent/bench/run-soak) can watch a long run: the client end-points it serves, their
// subscriptions and device references, the requests waiting for the window thread and each
// device's work waiting. Read only; taken on the agent window's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zp {

class QNAgent;

struct AgentDeviceCount {
  uint32_t handle = 0;
  uint32_t waiting = 0;      // items of its work queue not started
  uint32_t subscribers = 0;  // its subscriptions: clients' and printer queues'
};

struct AgentCounts {
  uint32_t clients = 0;          // end-points holding a subscription or a device reference
  uint32_t subscriptions = 0;    // the clients' subscriptions, to printers and devices
  uint32_t port_references = 0;  // (client, device) pairs of device references
  uint32_t requests_waiting = 0; // received, not yet dispatched
  // The longest the agent window was busy with one message or one batch of its tasks since
  // it started, in milliseconds: how long a client's request could wait for it (the window
  // fills it in).
  uint32_t window_longest_ms = 0;
  std::vector<AgentDeviceCount> devices;
};

AgentCounts CountAgent(QNAgent& agent, size_t requests_waiting);

}  // namespace zp
