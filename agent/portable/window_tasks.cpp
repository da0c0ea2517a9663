#include "agent/portable/window_tasks.h"

#include <memory>
#include <utility>

namespace zp {

namespace {

// What Run's waiter and its work share: the work may end after the waiter gave up.
struct Completion {
  std::mutex lock;
  std::condition_variable done_changed;
  bool done = false;
  int32_t result = QNWindowTasks::kGone;

  void Finish(int32_t value) {
    std::lock_guard<std::mutex> guard(lock);
    result = value;
    done = true;
    done_changed.notify_all();
  }
};

}  // namespace

void QNWindowTasks::Open() {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = true;
  window_thread_ = std::this_thread::get_id();
}

void QNWindowTasks::Close() {
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
    dropped.swap(queue_);
  }
  for (Task& task : dropped)
    if (task.drop) task.drop();
}

bool QNWindowTasks::Post(std::function<void()> work, std::function<void()> drop) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return false;
    queue_.push_back(Task{std::move(work), std::move(drop)});
  }
  wake_();
  return true;
}

int32_t QNWindowTasks::Run(std::function<int32_t()> work, std::chrono::milliseconds bound) {
  bool on_window_thread;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return kGone;
    on_window_thread = std::this_thread::get_id() == window_thread_;
  }
  if (on_window_thread) return work();
  auto completion = std::make_shared<Completion>();
  const bool queued = Post([completion, work = std::move(work)] { completion->Finish(work()); },
                           [completion] { completion->Finish(kGone); });
  if (!queued) return kGone;
  std::unique_lock<std::mutex> guard(completion->lock);
  if (!completion->done_changed.wait_for(guard, bound, [&] { return completion->done; }))
    return kTimedOut;
  return completion->result;
}

void QNWindowTasks::RunPending() {
  std::deque<Task> due;
  {
    std::lock_guard<std::mutex> guard(lock_);
    due.swap(queue_);
  }
  for (Task& task : due) task.run();
}

size_t QNWindowTasks::Pending() {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.size();
}

}  // namespace zp
