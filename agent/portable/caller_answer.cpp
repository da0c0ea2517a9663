/*
 * Wraps a work item so that its poster's callback is answered exactly once: with the body's result
 * when the item runs, or with kAgentNotAvailable when the last copy of the item is destroyed
 * unrun.
 */
#include "agent/portable/caller_answer.h"

#include <memory>
#include <utility>

#include "contracts/portable/request_codes.h"

namespace zp {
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
    // A moved-from std::function is left unspecified, so done_ is cleared explicitly; the
    // destructor then finds it empty and does not answer again.
    done_ = nullptr;
    done(body());
  }

 private:
  std::function<void(int32_t)> done_;
};

}  // namespace

std::function<void()> WorkWithCallerAnswer(std::function<int32_t()> body,
                                           std::function<void(int32_t result)> done) {
  // Shared so that every copy of the returned function holds one answer; its destructor runs only
  // when the last copy goes.
  auto answer = std::make_shared<CallerAnswer>(std::move(done));
  return [answer, body = std::move(body)] { answer->Run(body); };
}

}  // namespace zp
