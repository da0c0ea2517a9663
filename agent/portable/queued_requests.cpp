#include "agent/portable/queued_requests.h"

#include <atomic>
#include <memory>
#include <utility>

#include "agent/portable/pending_reply.h"
#include "base/portable/error_numbers.h"
#include "contracts/portable/request_codes.h"

namespace zp {

ReplyClaim::ReplyClaim(TickClock& clock, OwnedReply reply)
    : clock_(clock), reply_(std::move(reply)) {}

ReplyClaim::~ReplyClaim() {
  // Unrun: answered while its client is there; else dropped, nobody to tell.
  if (reply_ && reply_->IsClientAlive()) reply_->CompleteWithError(kAgentNotAvailable);
}

ReplyClaim::Turn ReplyClaim::Run(const Body& body) && {
  OwnedReply reply = std::move(reply_);
  const QNAgentRequest* request = reply->Request();
  // A reply without its request has no client either. Dropped as the dispatcher drops it:
  // nobody waits for the answer any more.
  if (!reply->IsClientAlive()) return Turn::kClientGone;
  if (request && TickDifference(clock_.Now(), request->received) > kRequestMaximumAgeMs) {
    // The client may still wait (its transport resends for 30 s): it is told at once that
    // the printer did not answer in time, rather than left to give up on its own.
    reply->CompleteWithError(-kErrorTimeout);
    return Turn::kTooOld;
  }
  const int32_t status = body(reply);
  if (status != 0 && reply) reply->CompleteWithError(status);
  return Turn::kCarriedOut;
}

struct QueuedRequests::Count {
  Count(TickClock& c, size_t b) : clock(c), bound(b) {}
  TickClock& clock;
  const size_t bound;
  std::atomic<size_t> waiting{0};
  std::atomic<size_t> most_waiting{0};
  std::atomic<uint64_t> refused{0}, dropped_gone{0}, timed_out_old{0}, carried_out{0};
};

QueuedRequests::QueuedRequests(TickClock& clock, Post post, size_t bound)
    : count_(std::make_shared<Count>(clock, bound)), post_(std::move(post)) {}

QueuedRequestFigures QueuedRequests::Figures() const {
  QueuedRequestFigures f;
  f.waiting = count_->waiting.load();
  f.most_waiting = count_->most_waiting.load();
  f.refused = count_->refused.load();
  f.dropped_gone = count_->dropped_gone.load();
  f.timed_out_old = count_->timed_out_old.load();
  f.carried_out = count_->carried_out.load();
  return f;
}

int32_t QueuedRequests::Take(OwnedReply& reply, ReplyClaim::Body body) {
  const size_t waiting_before = count_->waiting.fetch_add(1);
  if (waiting_before >= count_->bound) {
    --count_->waiting;
    ++count_->refused;
    return kAgentDeviceBusy;
  }
  size_t most = count_->most_waiting.load();
  while (most <= waiting_before &&
         !count_->most_waiting.compare_exchange_weak(most, waiting_before + 1)) {
  }
  // Counted down when the item begins, or when it goes unrun.
  std::shared_ptr<void> waiting(nullptr, [count = count_](void*) { --count->waiting; });
  // Shared only because a queued item is copyable; the one item holds it.
  auto claim = std::make_shared<ReplyClaim>(count_->clock, std::move(reply));
  // Counted as carried out when the body begins, before it waits for the printer.
  ReplyClaim::Body counted = [count = count_, body = std::move(body)](OwnedReply& r) {
    ++count->carried_out;
    return body(r);
  };
  post_([claim, waiting = std::move(waiting), body = std::move(counted), count = count_]() mutable {
    waiting.reset();
    const ReplyClaim::Turn turn = std::move(*claim).Run(body);
    if (turn == ReplyClaim::Turn::kClientGone) ++count->dropped_gone;
    if (turn == ReplyClaim::Turn::kTooOld) ++count->timed_out_old;
  });
  return 0;
}

}  // namespace zp
