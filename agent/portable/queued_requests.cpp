#include "agent/portable/queued_requests.h"

#include <atomic>
#include <utility>

#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"

namespace zp {

ReplyClaim::~ReplyClaim() {
  QNPendingReply* reply = std::exchange(reply_, nullptr);
  if (reply == nullptr) return;
  if (reply->IsClientAlive())
    reply->CompleteWithError(kAgentNotAvailable);
  else
    delete reply;  // nobody to tell
}

void ReplyClaim::Run(const Body& body) {
  QNPendingReply* reply = std::exchange(reply_, nullptr);
  if (reply == nullptr) return;
  const QNAgentRequest* request = reply->Request();
  const bool too_old =
      request && TickDifference(clock_.Now(), request->received) > kRequestMaximumAgeMs;
  // A reply without its request has no client either.
  if (too_old || !reply->IsClientAlive()) {
    delete reply;  // as the dispatcher drops it: nobody waits for the answer any more
    return;
  }
  const int32_t status = body(reply);
  if (status != 0) reply->CompleteWithError(status);
}

struct QueuedRequests::Count {
  Count(TickClock& c, size_t b) : clock(c), bound(b) {}
  TickClock& clock;
  const size_t bound;
  std::atomic<size_t> waiting{0};
};

QueuedRequests::QueuedRequests(TickClock& clock, Post post, size_t bound)
    : count_(std::make_shared<Count>(clock, bound)), post_(std::move(post)) {}

size_t QueuedRequests::Waiting() const { return count_->waiting.load(); }

int32_t QueuedRequests::Take(QNPendingReply* reply, ReplyClaim::Body body) {
  if (count_->waiting.fetch_add(1) >= count_->bound) {
    --count_->waiting;
    return kAgentDeviceBusy;
  }
  // Counted down when the item begins, or when it goes unrun.
  std::shared_ptr<void> waiting(nullptr, [count = count_](void*) { --count->waiting; });
  auto claim = std::make_shared<ReplyClaim>(count_->clock, reply);
  post_([claim, waiting = std::move(waiting), body = std::move(body)]() mutable {
    waiting.reset();
    claim->Run(body);
  });
  return 0;
}

namespace {

// The answer WorkWithCallerAnswer's item owes: given by Run, else by the destructor.
class CallerAnswer {
 public:
  explicit CallerAnswer(std::function<void(int32_t)> done) : done_(std::move(done)) {}
  CallerAnswer(const CallerAnswer&) = delete;
  CallerAnswer& operator=(const CallerAnswer&) = delete;
  ~CallerAnswer() {
    if (done_) done_(kAgentNotAvailable);
  }
  void Run(const std::function<int32_t()>& body) {
    std::function<void(int32_t)> done = std::move(done_);
    done_ = nullptr;
    done(body());
  }

 private:
  std::function<void(int32_t)> done_;
};

}  // namespace

std::function<void()> WorkWithCallerAnswer(std::function<int32_t()> body,
                                           std::function<void(int32_t result)> done) {
  auto answer = std::make_shared<CallerAnswer>(std::move(done));
  return [answer, body = std::move(body)] { answer->Run(body); };
}

}  // namespace zp
