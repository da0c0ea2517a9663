// ReplyEvent: what a device waits on for its protocol library's callback (a manual-reset
// event). The callback sets it on the library's thread, and so does the device's end; the
// device's work resets it before each request and waits for it with a bound. The tests
// give an event that runs on their fake clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zp {

class ReplyEvent {
 public:
  virtual ~ReplyEvent() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  // true when the event is set within `milliseconds`.
  virtual bool Wait(uint32_t milliseconds) = 0;
};

class ConditionReplyEvent final : public ReplyEvent {
 public:
  void Set() override {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void Reset() override {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = false;
  }
  bool Wait(uint32_t milliseconds) override {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = true;  // created signalled
};

}  // namespace zp
