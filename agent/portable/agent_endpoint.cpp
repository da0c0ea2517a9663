#include "agent/portable/agent_endpoint.h"

#include "contracts/portable/request_codes.h"

namespace zp {

bool AgentEndpoint::Enter() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!open_) return false;
  ++active_;
  return true;
}

void AgentEndpoint::Leave() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (--active_ == 0) idle_.notify_all();
}

int32_t AgentEndpoint::SendReply(const PTAddress& to, uint32_t request_code, uint32_t id2,
                                 const char* text, uint32_t sequence, int32_t status,
                                 uint32_t list_count, const PropertyList* lists) {
  if (!Enter()) return kAgentNotAvailable;
  const int32_t result = transport_.SendReply(to, request_code, start_tick_, id2, text, sequence,
                                              status, list_count, lists);
  Leave();
  return result;
}

int32_t AgentEndpoint::SendNotify(const PTAddress& to, uint32_t code, uint32_t id2,
                                  const char* text, uint32_t param, uint32_t result,
                                  uint32_t list_count, const PropertyList* lists) {
  if (!Enter()) return kAgentNotAvailable;
  const int32_t sent =
      transport_.SendNotify(to, code, start_tick_, id2, text, param, result, list_count, lists);
  Leave();
  return sent;
}

bool AgentEndpoint::IsSenderAlive(const PTAddress& who) {
  if (!Enter()) return false;
  const bool alive = transport_.IsSenderAlive(who);
  Leave();
  return alive;
}

void AgentEndpoint::Close() {
  std::unique_lock<std::mutex> hold(mutex_);
  open_ = false;
  idle_.wait(hold, [this] { return active_ == 0; });
}

bool AgentEndpoint::IsOpen() {
  std::lock_guard<std::mutex> hold(mutex_);
  return open_;
}

}  // namespace zp
