// A small client of the agent's transport end-point: opens an end-point of its own, sends
// requests to the agent on this computer and waits (bounded) for their replies; collects
// the notifications it receives. The printer query tool and the service's tests use it.
// Destroying a client closes its end-point and leaves the process's transport running.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "contracts/portable/message_types.h"
#include "contracts/portable/property_list.h"
#include "transport/portable/socket_core.h"

namespace zp {

// The status of a request that got no reply in time.
inline constexpr int32_t kAgentNoReply = -1121;

struct AgentReply {
  int32_t status = 0;         // the frame's status; kAgentNoReply when no reply came in time
  PTMessageHeader header{};
  std::vector<uint8_t> bytes; // the whole reply message
};

struct AgentNotification {
  PTMessageHeader header{};
  std::vector<uint8_t> bytes;
};

// A request's timeout_ms that means the client's own reply wait.
inline constexpr uint32_t kClientReplyWait = 0xFFFFFFFF;

class AgentClient {
 public:
  // reply_wait_ms: how long a request waits for its reply when it names no time-out
  // (tests give the bound that only says "hung").
  explicit AgentClient(uint32_t reply_wait_ms = 10000);
  ~AgentClient();
  AgentClient(const AgentClient&) = delete;
  AgentClient& operator=(const AgentClient&) = delete;

  // The end-point id, or a negative error.
  int32_t Open();
  // Sends one request to the agent (end-point 2 of this computer) and waits up to
  // timeout_ms for its reply (kClientReplyWait: the client's reply wait; 0: no wait).
  AgentReply Request(uint32_t code, uint32_t id1, uint32_t id2, const char* text,
                     uint32_t param, uint32_t list_count, const PropertyList* lists,
                     uint32_t timeout_ms = kClientReplyWait);
  // QNRQ_CONNECT_PRINTER with the printer and user names: the reply; on status 0 the
  // 240-byte information block is in *info.
  AgentReply ConnectPrinter(const char* printer, uint32_t start_tick, uint8_t* info);
  // Waits up to timeout_ms for a notification; false when none came.
  bool WaitNotification(AgentNotification* out, uint32_t timeout_ms);
  // Replies that came for no request waiting for one: after their request's wait ran out,
  // or a second reply to one request.
  size_t UnmatchedReplies();

 private:
  static void OnReply(void* context, PTSocket* socket, const PTAddress* sender, int32_t status,
                      uint32_t sequence, const void* data, uint32_t length);
  static void OnNotify(void* context, PTSocket* socket, const PTAddress* sender,
                       uint32_t sequence, const void* data, uint32_t length);

  const uint32_t reply_wait_ms_;
  PTSocket* socket_ = nullptr;
  HANDLE reply_event_;
  HANDLE notify_event_;
  CRITICAL_SECTION lock_;
  uint32_t waiting_sequence_ = 0;
  size_t unmatched_replies_ = 0;
  AgentReply reply_;
  std::deque<AgentNotification> notifications_;
};

}  // namespace zp
