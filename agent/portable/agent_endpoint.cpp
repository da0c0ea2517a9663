/*
 * Each send and each alive-question reaches the transport only between a successful Enter and its
 * Leave. Enter and Leave count the calls in flight under mutex_, so Close can refuse new calls and
 * then wait until that count falls to zero. The same mutex also guards the memo of senders
 * recently found alive. It is held only for short steps and never across a transport call.
 */
#include "agent/portable/agent_endpoint.h"

#include "contracts/portable/request_codes.h"

namespace zp {

// Refuses once Close has cleared open_, and otherwise counts the call in. Every true return must
// be matched by exactly one Leave, or Close waits forever.
bool AgentEndpoint::Enter() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!open_) return false;
  ++active_;
  return true;
}

void AgentEndpoint::Leave() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Only the last call to leave wakes Close, which waits for active_ to reach 0.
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

bool AgentEndpoint::RememberedAlive(const PTAddress& who, uint32_t now) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const AliveSender& s : alive_)
    if (s.who == who)
      return TickDifference(now, s.tick) < static_cast<int32_t>(kSenderAliveMemoMs);
  return false;
}

void AgentEndpoint::Remember(const PTAddress& who, bool alive, uint32_t now) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Entries past their time go, so the list holds the senders of the last few seconds.
  std::vector<AliveSender> kept;
  // Any old entry for `who` is always dropped and is added back only when the sender is alive, so
  // a sender found gone stops being remembered at once.
  for (const AliveSender& s : alive_)
    if (!(s.who == who) &&
        TickDifference(now, s.tick) < static_cast<int32_t>(kSenderAliveMemoMs))
      kept.push_back(s);
  if (alive) kept.push_back(AliveSender{who, now});
  alive_.swap(kept);
}

bool AgentEndpoint::IsSenderAlive(const PTAddress& who) { return AskSenderAlive(who, true); }

bool AgentEndpoint::IsSenderAliveNow(const PTAddress& who) { return AskSenderAlive(who, false); }

bool AgentEndpoint::AskSenderAlive(const PTAddress& who, bool remembered_will_do) {
  if (!Enter()) return false;
  // Without a clock the memo is neither read nor written, and `now` goes unused.
  const uint32_t now = clock_ ? clock_->Now() : 0;
  if (clock_ && remembered_will_do && RememberedAlive(who, now)) {
    Leave();
    return true;
  }
  // mutex_ is not held here, so a slow answer does not block other calls; the count taken by Enter
  // is what keeps Close waiting.
  const bool alive = transport_.IsSenderAlive(who);
  if (clock_) Remember(who, alive, now);
  Leave();
  return alive;
}

void AgentEndpoint::Close() {
  std::unique_lock<std::mutex> hold(mutex_);
  open_ = false;
  // The wait releases mutex_ while blocked so that Leave can run; from here on every call returns
  // kAgentNotAvailable or false.
  idle_.wait(hold, [this] { return active_ == 0; });
}

bool AgentEndpoint::IsOpen() {
  std::lock_guard<std::mutex> hold(mutex_);
  return open_;
}

}  // namespace zp
