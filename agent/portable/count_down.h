// CountDown: a callable that calls `done` once it has itself been called `count` times, on
// the thread of the last call: for work that goes on once several wake-ups, each coming on
// a thread of its own, have all come. Its copies share the count; calls past the count do
// nothing. Its own lock, never held while `done` runs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace zp {

inline std::function<void()> CountDown(size_t count, std::function<void()> done) {
  struct State {
    std::mutex lock;
    size_t left = 0;
    std::function<void()> done;
  };
  auto state = std::make_shared<State>();
  state->left = count;
  state->done = std::move(done);
  return [state] {
    std::function<void()> done;
    {
      std::lock_guard<std::mutex> hold(state->lock);
      if (state->left == 0 || --state->left != 0) return;
      done.swap(state->done);
    }
    if (done) done();
  };
}

}  // namespace zp
