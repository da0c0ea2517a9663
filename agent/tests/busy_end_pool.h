// An end pool that cannot run a device's end at once, for the tests of what waits for an
// end: every one of its workers held by an item of the test's (HoldWorkers, until LetGo or
// the holder's destruction), or no worker started at all (a pool made with StartsWhen, while
// the flag it is given is false).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "agent/portable/device_work_queue.h"

namespace zp::testing {

// A thread starter that refuses every start while `starts` is false, as the system does
// when it has no resources left.
inline ThreadStarter StartsWhen(std::atomic<bool>& starts) {
  return [&starts](std::function<void()> run) {
    if (!starts)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(run));
  };
}

class HeldWorkers {
 public:
  ~HeldWorkers() { LetGo(); }
  // Posts `workers` items that each hold a worker of the pool; true once all of them run.
  bool Hold(DeviceWorkPool& pool, int workers) {
    for (int i = 0; i < workers; ++i)
      pool.Post([state = state_] {
        std::unique_lock<std::mutex> hold(state->mutex);
        ++state->held;
        state->changed.notify_all();
        state->changed.wait(hold, [&] { return state->let_go; });
      });
    std::unique_lock<std::mutex> hold(state_->mutex);
    return state_->changed.wait_for(hold, std::chrono::minutes(1),
                                    [&] { return state_->held == workers; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->let_go = true;
    state_->changed.notify_all();
  }

 private:
  // Shared with the items, which may return after the holder has gone.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool let_go = false;
  };
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zp::testing
