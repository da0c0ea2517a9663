/*
 * Keeps a device's taken request until its queued item runs, then drops it, carries it out, or
 * answers for it if the item never runs. When the item runs, HeldReply::Run takes the reply and
 * checks the client and the request's age before calling the body. When the item is destroyed
 * unrun, the destructor answers with kAgentNotAvailable or deletes the reply. HeldRequests::Take
 * caps the waiting items through a shared Count, which the posted item and a deleter update from
 * the work thread and Figures reads. HeldResultWork gives the same once-only answer for a plain
 * result, and the *Failure factories build each request kind's error completion.
 */
#include "agent/portable/held_reply.h"

#include <atomic>
#include <utility>

#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"

namespace zp {

HeldReply::~HeldReply() {
  // Clearing reply_ leaves nothing to answer if Run already took it; the item holds the holder, so
  // Run has returned before this runs.
  QNPendingReply* reply = std::exchange(reply_, nullptr);
  if (reply == nullptr) return;
  if (reply->IsClientAlive())
    failure_(reply, kAgentNotAvailable);
  else
    delete reply;  // nobody to tell
}

HeldReply::Turn HeldReply::Run(const Body& body) {
  // Taking reply_ here leaves the destructor, which runs later, with null, so the reply is
  // completed at most once.
  QNPendingReply* reply = std::exchange(reply_, nullptr);
  if (reply != nullptr && reply->Request() != nullptr) {
    // For example, a request received at tick 1000 is too old once now minus 1000 exceeds
    // kRequestMaximumAgeMs.
    const bool too_old =
        TickDifference(clock_.Now(), reply->Request()->received) > kRequestMaximumAgeMs;
    if (too_old || !reply->IsClientAlive()) {
      delete reply;  // as the dispatcher drops it: nobody waits for the answer any more
      return too_old ? Turn::kTooOld : Turn::kClientGone;
    }
  }
  // The body runs even with a null reply; its status is then discarded.
  const int32_t status = body(reply);
  // A nonzero status means the body did not complete the reply itself.
  if (status != 0 && reply != nullptr) failure_(reply, status);
  return Turn::kCarriedOut;
}

// The HeldRequests, each posted item and each waiting deleter share this, so it stays alive while
// items are still queued.
struct HeldRequests::Count {
  Count(TickClock& c, size_t b) : clock(c), bound(b) {}
  TickClock& clock;
  const size_t bound;
  std::atomic<size_t> waiting{0};
  std::atomic<size_t> most_waiting{0};
  std::atomic<uint64_t> refused{0}, dropped_gone{0}, dropped_old{0}, carried_out{0};
};

HeldRequests::HeldRequests(TickClock& clock, size_t bound)
    : count_(std::make_shared<Count>(clock, bound)) {}

HeldRequestFigures HeldRequests::Figures() const {
  HeldRequestFigures f;
  f.waiting = count_->waiting.load();
  f.most_waiting = count_->most_waiting.load();
  f.refused = count_->refused.load();
  f.dropped_gone = count_->dropped_gone.load();
  f.dropped_old = count_->dropped_old.load();
  f.carried_out = count_->carried_out.load();
  return f;
}

int32_t HeldRequests::Take(QNPendingReply* reply, HeldReply::Failure failure,
                           HeldReply::Body body, const Post& post) {
  // The slot is reserved before the check: with bound 32 and 32 waiting, waiting_before is 32, so
  // the increment is undone and the request refused.
  const size_t waiting_before = count_->waiting.fetch_add(1);
  if (waiting_before >= count_->bound) {
    --count_->waiting;
    ++count_->refused;
    return kAgentDeviceBusy;
  }
  size_t most = count_->most_waiting.load();
  // On failure compare_exchange_weak reloads most, so the loop ends once most exceeds
  // waiting_before. From most 3 and waiting_before 3 it stores 4.
  while (most <= waiting_before &&
         !count_->most_waiting.compare_exchange_weak(most, waiting_before + 1)) {
  }
  // Counted down when the item begins, or when it goes unrun.
  std::shared_ptr<void> waiting(nullptr, [count = count_](void*) { --count->waiting; });
  auto held = std::make_shared<HeldReply>(count_->clock, reply, std::move(failure));
  // Counted as carried out when the body begins, before it waits for the printer.
  HeldReply::Body counted = [count = count_, body = std::move(body)](QNPendingReply* r) {
    ++count->carried_out;
    return body(r);
  };
  // Destroying this item unrun releases waiting, which counts it down, and held, whose destructor
  // answers the reply.
  post([held, waiting = std::move(waiting), body = std::move(counted), count = count_]() mutable {
    // The request stops counting as waiting before the body can block on the printer.
    waiting.reset();
    const HeldReply::Turn turn = held->Run(body);
    if (turn == HeldReply::Turn::kClientGone) ++count->dropped_gone;
    if (turn == HeldReply::Turn::kTooOld) ++count->dropped_old;
  });
  return 0;
}

namespace {

// The answer HeldResultWork's item owes: given by Run, else by the destructor.
class HeldResult {
 public:
  explicit HeldResult(std::function<void(int32_t)> done) : done_(std::move(done)) {}
  HeldResult(const HeldResult&) = delete;
  HeldResult& operator=(const HeldResult&) = delete;
  ~HeldResult() {
    if (done_) done_(kAgentNotAvailable);
  }
  void Run(const std::function<int32_t()>& body) {
    // done_ is nulled explicitly because a moved-from std::function is not guaranteed empty, and
    // the destructor must not answer a second time.
    std::function<void(int32_t)> done = std::move(done_);
    done_ = nullptr;
    done(body());
  }

 private:
  std::function<void(int32_t)> done_;
};

}  // namespace

std::function<void()> HeldResultWork(std::function<int32_t()> body,
                                     std::function<void(int32_t result)> done) {
  auto held = std::make_shared<HeldResult>(std::move(done));
  // Copies of the returned function share one HeldResult, so done is called when the last copy is
  // destroyed unrun.
  return [held, body = std::move(body)] { held->Run(body); };
}

namespace {

// The handle a device's refusal quotes: the one the request named (a printer queue relays
// requests to its port's device), else `fallback`.
uint32_t RequestHandle(const QNPendingReply* reply, uint32_t fallback) {
  return reply && reply->Request() ? reply->Request()->header.id2 : fallback;
}

}  // namespace

HeldReply::Failure GetPrinterDataFailure(uint32_t handle, const char* text, uint32_t list_count,
                                         const PropertyList* lists) {
  return [=](QNPendingReply* reply, int32_t status) {
    reply->CompleteGetPrinterData(status, RequestHandle(reply, handle), text, list_count, lists);
  };
}

HeldReply::Failure SetPrinterDataFailure(uint32_t handle, const char* text, uint32_t list_count,
                                         const PropertyList* lists) {
  return [=](QNPendingReply* reply, int32_t status) {
    reply->CompleteSetPrinterData(status, RequestHandle(reply, handle), text, list_count, lists);
  };
}

HeldReply::Failure EnumJobsFailure(uint32_t handle, const char* text, uint32_t first,
                                   uint32_t level) {
  return [=](QNPendingReply* reply, int32_t status) {
    // The failed enumeration reports zero jobs and no buffer.
    reply->CompleteEnumJobs(status, RequestHandle(reply, handle), text, first, 0, level, nullptr);
  };
}

HeldReply::Failure GetJobFailure(uint32_t handle, const char* text, uint32_t job,
                                 uint32_t level) {
  return [=](QNPendingReply* reply, int32_t status) {
    reply->CompleteGetJob(status, RequestHandle(reply, handle), text, job, level, nullptr);
  };
}

HeldReply::Failure SetJobFailure(uint32_t handle, const char* text, uint32_t job, uint32_t level,
                                 uint32_t command) {
  return [=](QNPendingReply* reply, int32_t status) {
    reply->CompleteSetJob(status, RequestHandle(reply, handle), text, job, level, nullptr,
                          command);
  };
}

}  // namespace zp
