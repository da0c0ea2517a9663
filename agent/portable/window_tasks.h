// WindowTasks: work that other threads hand to the agent window's thread without a window
// message. The RPC run time's threads stay on the desktop the service process started on,
// and the agent window lives on a desktop of the agent's own station, and window messages
// are documented to pass only between threads of one desktop: so the work goes into this
// queue, a wake-up (an event the window thread's loop waits on beside its messages) tells
// the window thread, and the window thread runs it.
//
// Ownership: the queue owns queued work until it runs or is dropped. RunAndWait's waiter may
// give up (its bound ran out) while the work is queued or running or its answer is still
// owed: the work must own what it uses, never the waiter's memory; the waiter learns the
// result only when the answer came in time. The work may hand its answer on (to a device's
// work, which answers from another thread later).
//
// Threads: Post, RunAndWait and Close on any thread; Open and RunPending on the window
// thread only. The lock is never held while work runs, while drop or wake is called, or
// while a waiter waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace zp {

class WindowTasks {
 public:
  // The negated Win32 errors the RPC procedures answer: no window thread takes work
  // (ERROR_INVALID_WINDOW_HANDLE), and the wait ran out (ERROR_TIMEOUT).
  static constexpr int32_t kGone = -1400;
  static constexpr int32_t kTimedOut = -1460;

  // wake: tells the window thread that work is queued.
  explicit WindowTasks(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Called on the window thread: it takes work from now on (its window exists).
  void Open();
  // No more work: queued work is dropped unrun (drop is called, RunAndWait's waiters get
  // kGone).
  void Close();

  // Queues work; false when closed (work is not run, drop is not called).
  bool Post(std::function<void()> work, std::function<void()> drop = nullptr);
  // The answer of RunAndWait's work: called once, on any thread (later calls do nothing). The
  // last copy let go unanswered answers kGone. CallerGone tells the work, on any thread,
  // that the waiter has given up (its bound ran out): work still owed may stop there.
  class Answer {
   public:
    Answer() = default;
    // An answer that goes to `give` and whose caller never gives up.
    template <typename Give, typename = std::enable_if_t<
                                 !std::is_same_v<std::decay_t<Give>, Answer> &&
                                 std::is_invocable_v<Give&, int32_t>>>
    Answer(Give give) : give_(std::move(give)) {}
    Answer(std::function<void(int32_t)> give, std::function<bool()> caller_gone)
        : give_(std::move(give)), caller_gone_(std::move(caller_gone)) {}
    void operator()(int32_t result) const {
      if (give_) give_(result);
    }
    bool CallerGone() const { return caller_gone_ && caller_gone_(); }
    explicit operator bool() const { return static_cast<bool>(give_); }

   private:
    std::function<void(int32_t)> give_;
    std::function<bool()> caller_gone_;
  };
  // Queues work that runs on the window thread with an Answer, which it calls at once or
  // hands on, and waits up to bound from the call for the answer: the answer; kGone when
  // closed, or when the work was dropped before it ran or let its answer go unanswered;
  // kTimedOut when the bound ran out first. Close answers kGone to every waiter whose work
  // has run but not answered yet. Called on the window thread itself (the alert waiters
  // end their registrations there), it runs the work at once, as a message sent to one's
  // own window would be, and returns the answer given meanwhile, or kTimedOut: the window
  // thread never waits for itself.
  int32_t RunAndWait(std::function<void(Answer answer)> work, std::chrono::milliseconds bound);

  // On the window thread: runs the work queued so far, in order.
  void RunPending();

  // What a waiter and its work share (window_tasks.cpp).
  struct Completion;

 private:
  struct Task {
    std::function<void()> run;
    std::function<void()> drop;
  };
  std::function<void()> wake_;
  std::mutex lock_;
  std::deque<Task> queue_;
  // RunAndWait's waiters whose work has run and not yet answered: Close answers them.
  std::vector<std::weak_ptr<Completion>> unanswered_;
  bool open_ = false;
  std::thread::id window_thread_;
};

}  // namespace zp
