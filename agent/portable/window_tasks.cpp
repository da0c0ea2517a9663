#include "agent/portable/window_tasks.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace zp {

// What RunAndWait's waiter and its work share: the answer may come after the waiter gave up.
struct WindowTasks::Completion {
  std::mutex lock;
  std::condition_variable done_changed;
  bool done = false;
  bool waiter_gone = false;  // the wait ran out before the answer came
  int32_t result = WindowTasks::kGone;

  // The first result stands.
  void Finish(int32_t value) {
    std::lock_guard<std::mutex> guard(lock);
    if (done) return;
    result = value;
    done = true;
    done_changed.notify_all();
  }

  bool Done() {
    std::lock_guard<std::mutex> guard(lock);
    return done;
  }

  // Waits up to bound: the result, or kTimedOut.
  int32_t Wait(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock);
    if (!done_changed.wait_for(guard, bound, [&] { return done; })) {
      waiter_gone = true;
      return WindowTasks::kTimedOut;
    }
    return result;
  }

  bool WaiterGone() {
    std::lock_guard<std::mutex> guard(lock);
    return waiter_gone;
  }
};

namespace {

using Completion = WindowTasks::Completion;

// What every copy of a RunAndWait answer shares: the last one let go answers kGone, which
// changes nothing when an answer was given.
struct AnswerOwed {
  explicit AnswerOwed(std::shared_ptr<Completion> owed) : completion(std::move(owed)) {}
  AnswerOwed(const AnswerOwed&) = delete;
  AnswerOwed& operator=(const AnswerOwed&) = delete;
  ~AnswerOwed() { completion->Finish(WindowTasks::kGone); }
  std::shared_ptr<Completion> completion;
};

}  // namespace

void WindowTasks::Open() {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = true;
  window_thread_ = std::this_thread::get_id();
}

void WindowTasks::Close() {
  std::deque<Task> dropped;
  std::vector<std::weak_ptr<Completion>> unanswered;
  {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
    dropped.swap(queue_);
    unanswered.swap(unanswered_);
  }
  for (Task& task : dropped)
    if (task.drop) task.drop();
  for (auto& waiter : unanswered)
    if (auto completion = waiter.lock()) completion->Finish(kGone);
}

bool WindowTasks::Post(std::function<void()> work, std::function<void()> drop) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return false;
    queue_.push_back(Task{std::move(work), std::move(drop)});
  }
  wake_();
  return true;
}

int32_t WindowTasks::RunAndWait(std::function<void(Answer answer)> work,
                                  std::chrono::milliseconds bound) {
  bool on_window_thread;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return kGone;
    on_window_thread = std::this_thread::get_id() == window_thread_;
  }
  auto completion = std::make_shared<Completion>();
  Answer answer([owed = std::make_shared<AnswerOwed>(completion)](
                    int32_t result) { owed->completion->Finish(result); },
                [completion] { return completion->WaiterGone(); });
  if (on_window_thread) {
    work(std::move(answer));
    return completion->Wait(std::chrono::milliseconds(0));
  }
  std::weak_ptr<Completion> waiter = completion;
  auto run = [this, waiter, work = std::move(work), answer = std::move(answer)]() mutable {
    {
      // Answered by Close from now on, unless the work answers first.
      std::lock_guard<std::mutex> guard(lock_);
      unanswered_.erase(std::remove_if(unanswered_.begin(), unanswered_.end(),
                                       [](const std::weak_ptr<Completion>& w) {
                                         auto c = w.lock();
                                         return !c || c->Done();
                                       }),
                        unanswered_.end());
      unanswered_.push_back(waiter);
    }
    work(std::move(answer));
  };
  // Work dropped unrun (or not queued) lets its answer go unanswered: kGone.
  if (!Post(std::move(run))) return kGone;
  return completion->Wait(bound);
}

void WindowTasks::RunPending() {
  std::deque<Task> due;
  {
    std::lock_guard<std::mutex> guard(lock_);
    due.swap(queue_);
  }
  for (Task& task : due) task.run();
}

}  // namespace zp
