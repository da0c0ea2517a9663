#include "agent/portable/device_work_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zp {
namespace {

class InlineWorkQueue final : public DeviceWorkQueue {
 public:
  void Post(std::function<void()> work) override {
    if (!stopped_) work();
  }
  void Stop() override { stopped_ = true; }

 private:
  bool stopped_ = false;
};

class ThreadWorkQueue final : public DeviceWorkQueue {
 public:
  ~ThreadWorkQueue() override { Stop(); }

  void Post(std::function<void()> work) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopped_) return;
    items_.push_back(std::move(work));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    changed_.notify_one();
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopped_ = true;
      items_.clear();
      changed_.notify_one();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      changed_.wait(hold, [this] { return stopped_ || !items_.empty(); });
      if (stopped_) return;
      std::function<void()> work = std::move(items_.front());
      items_.pop_front();
      hold.unlock();
      work();
      work = nullptr;  // what the item holds goes before the next one starts
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> items_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<DeviceWorkQueue> MakeInlineWorkQueue() {
  return std::make_unique<InlineWorkQueue>();
}

std::unique_ptr<DeviceWorkQueue> MakeThreadWorkQueue() {
  return std::make_unique<ThreadWorkQueue>();
}

}  // namespace zp
