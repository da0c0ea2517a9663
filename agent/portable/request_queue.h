// The agent's queue of received requests: filled on the transport's dispatcher thread,
// drained on the agent window's thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "agent/portable/agent_request.h"

namespace zp {

class QNRequestQueue {
 public:
  void Push(std::unique_ptr<QNAgentRequest> request);
  // The oldest request, or null when the queue is empty.
  std::unique_ptr<QNAgentRequest> Pop();
  // Drops every queued request without a reply.
  void Clear();
  size_t Size();

 private:
  std::mutex mutex_;
  std::deque<std::unique_ptr<QNAgentRequest>> requests_;
};

}  // namespace zp
