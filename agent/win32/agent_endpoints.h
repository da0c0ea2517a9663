// The agent's transport service end-point: the socket (this computer's name, end-point 2),
// the AgentTransport that the agent core sends through, and the service callback that
// hands received requests to the core.
#pragma once

#include <cstdint>

#include "agent/portable/request_dispatch.h"
#include "agent/win32/win32_agent_host.h"

namespace zp {

// Opens the socket, starts the request service (start tick, announcement) and wires the
// service callback: 0, or a negative error.
int32_t StartAgentEndpoints(AgentRequestService& service, Win32AgentHost& host);
// Closes the core's side (no send reaches the transport afterwards), then the socket and
// the transport's dispatcher thread.
void StopAgentEndpoints(AgentRequestService& service, Win32AgentHost& host);

}  // namespace zp
