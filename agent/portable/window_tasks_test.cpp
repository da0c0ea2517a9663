#include "agent/portable/window_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#ifndef __has_feature
#define __has_feature(feature) 0
#endif
#if __has_feature(address_sanitizer)
// A write into the frame of a call that has returned is reported, not only one into freed
// heap memory.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }
#endif

namespace zp {
namespace {

using std::chrono::milliseconds;

// Opens the queue on a window thread that takes no work; it lives as long as this, so that
// no other thread gets its id.
class OpenedElsewhere {
 public:
  explicit OpenedElsewhere(WindowTasks& tasks) {
    std::promise<void> opened;
    thread_ = std::thread([&] {
      tasks.Open();
      opened.set_value();
      end_.get_future().wait();
    });
    opened.get_future().wait();
  }
  ~OpenedElsewhere() {
    end_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> end_;
  std::thread thread_;
};

// A window thread: woken by the queue, it runs the queued work until it is stopped.
class WindowThread {
 public:
  WindowThread() : tasks([this] { Wake(); }) {
    std::promise<void> opened;
    thread_ = std::thread([this, &opened] {
      tasks.Open();
      opened.set_value();
      std::unique_lock<std::mutex> guard(lock_);
      for (;;) {
        woken_.wait(guard, [&] { return wakes_ > 0 || stop_; });
        if (stop_) return;
        wakes_ = 0;
        guard.unlock();
        tasks.RunPending();
        guard.lock();
      }
    });
    opened.get_future().wait();
  }
  ~WindowThread() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    woken_.notify_all();
    thread_.join();
  }
  WindowTasks tasks;

 private:
  void Wake() {
    std::lock_guard<std::mutex> guard(lock_);
    ++wakes_;
    woken_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable woken_;
  int wakes_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Sent work comes back with its answer, posted work runs in the order it came, all of it
// on the window thread.
TEST(WindowTasks, WorkRunsOnTheWindowThreadInOrder) {
  WindowThread window;
  const std::thread::id caller = std::this_thread::get_id();
  auto order = std::make_shared<std::string>();
  ASSERT_TRUE(window.tasks.Post([order] { *order += "a"; }));
  ASSERT_TRUE(window.tasks.Post([order] { *order += "b"; }));
  std::thread::id ran_on;
  EXPECT_EQ(window.tasks.RunAndWait(
                [&](WindowTasks::Answer answer) {
                  ran_on = std::this_thread::get_id();
                  *order += "c";
                  answer(7);
                },
                milliseconds(60000)),
            7);
  EXPECT_NE(ran_on, caller);
  EXPECT_EQ(*order, "abc");
  // Work that itself hands work to the window thread (as the alert waiters end their
  // registrations on it) gets it done at once instead of waiting for itself.
  EXPECT_EQ(window.tasks.RunAndWait(
                [&](WindowTasks::Answer answer) {
                  answer(window.tasks.RunAndWait([](WindowTasks::Answer inner) { inner(3); },
                                                 milliseconds(60000)));
                },
                milliseconds(60000)),
            3);
}

// Without a window thread taking work (before Open, after Close) nothing is queued and a
// sender learns it at once; closing drops queued work, its waiter gets kGone and a posted
// record's drop frees it.
TEST(WindowTasks, AClosedQueueTakesNothingAndDropsWhatItHeld) {
  std::atomic<int> queued{0};  // the wake-ups: one for each work queued
  WindowTasks tasks([&] { ++queued; });
  bool ran = false;
  auto work = [&](WindowTasks::Answer answer) {
    ran = true;
    answer(0);
  };
  EXPECT_FALSE(tasks.Post([&] { ran = true; }));
  EXPECT_EQ(tasks.RunAndWait(work, milliseconds(60000)), WindowTasks::kGone);

  OpenedElsewhere window(tasks);
  bool dropped = false;
  ASSERT_TRUE(tasks.Post([&] { ran = true; }, [&] { dropped = true; }));
  auto sent =
      std::async(std::launch::async, [&] { return tasks.RunAndWait(work, milliseconds(60000)); });
  while (queued < 2) std::this_thread::yield();
  tasks.Close();
  EXPECT_EQ(sent.get(), WindowTasks::kGone);
  EXPECT_TRUE(dropped) << "the closed window's task was not dropped";
  tasks.RunPending();
  EXPECT_FALSE(ran) << "a task ran after the window closed";
  EXPECT_FALSE(tasks.Post([] {}));
}

// A sender whose bound runs out gets kTimedOut and its call returns; the answer its work
// gives afterwards writes into nothing of that call's (its waiting state, its result),
// whether on the heap or on its stack. The sender's thread has ended before the work runs:
// AddressSanitizer reports the late write (this program turns its use-after-return check
// on, above).
TEST(WindowTasks, ASenderThatGaveUpIsNotWrittenTo) {
  WindowTasks tasks([] {});
  OpenedElsewhere window(tasks);
  auto ran = std::make_shared<bool>(false);
  std::thread sender([&] {
    EXPECT_EQ(tasks.RunAndWait(
                  [ran](WindowTasks::Answer answer) {
                    *ran = true;
                    answer(5);
                  },
                  milliseconds(10)),
              WindowTasks::kTimedOut);
  });
  sender.join();
  tasks.RunPending();
  EXPECT_TRUE(*ran);
}

// Work that hands its answer on: the window thread goes on at once, the waiter gets the
// answer when it comes from another thread, once (a second answer changes nothing); an
// answer let go without being given, or still owed when the window closes, is kGone.
TEST(WindowTasks, WorkAnsweredLaterFromAnotherThread) {
  struct Case {
    const char* name;
    int32_t expected;
    // What happens to the answer once the window thread has handed it on.
    std::function<void(WindowTasks& tasks, WindowTasks::Answer answer)> then;
  } cases[] = {
      {"answered by another thread", 4,
       [](WindowTasks&, WindowTasks::Answer answer) {
         std::thread([answer] {
           answer(4);
           answer(5);
         }).join();
       }},
      {"let go unanswered", WindowTasks::kGone, [](WindowTasks&, WindowTasks::Answer) {}},
      {"owed when the window closes", WindowTasks::kGone,
       [](WindowTasks& tasks, WindowTasks::Answer answer) {
         tasks.Close();
         answer(6);
       }},
  };
  for (const Case& c : cases) {
    WindowThread window;
    std::promise<WindowTasks::Answer> handed;
    auto sent = std::async(std::launch::async, [&] {
      return window.tasks.RunAndWait(
          [&](WindowTasks::Answer answer) { handed.set_value(std::move(answer)); },
          milliseconds(60000));
    });
    WindowTasks::Answer answer = handed.get_future().get();
    EXPECT_TRUE(window.tasks.Post([] {})) << c.name;  // the window thread takes other work
    c.then(window.tasks, std::move(answer));
    EXPECT_EQ(sent.get(), c.expected) << c.name;
  }
}

// An answer given after its waiter gave up reaches nobody: not the next waiter of the same
// queue, who is waiting for an answer of its own while the late one is given. On the window
// thread itself the work runs at once, and an answer it did not give at once is not waited
// for.
TEST(WindowTasks, AnAnswerAfterTheBoundReachesNobody) {
  WindowThread window;
  std::promise<WindowTasks::Answer> late;
  EXPECT_EQ(window.tasks.RunAndWait(
                [&](WindowTasks::Answer answer) { late.set_value(std::move(answer)); },
                milliseconds(10)),
            WindowTasks::kTimedOut);
  // Given only after its waiter has left.
  WindowTasks::Answer stale = late.get_future().get();

  std::promise<WindowTasks::Answer> owed;
  auto next = std::async(std::launch::async, [&] {
    return window.tasks.RunAndWait(
        [&](WindowTasks::Answer answer) { owed.set_value(std::move(answer)); },
        milliseconds(60000));
  });
  WindowTasks::Answer own = owed.get_future().get();  // the next waiter waits now
  stale(1);
  own(2);
  EXPECT_EQ(next.get(), 2);

  WindowTasks::Answer kept;
  EXPECT_EQ(window.tasks.RunAndWait(
                [&](WindowTasks::Answer outer) {
                  outer(window.tasks.RunAndWait([](WindowTasks::Answer answer) { answer(3); },
                                                milliseconds(60000)));
                },
                milliseconds(60000)),
            3);
  EXPECT_EQ(window.tasks.RunAndWait(
                [&](WindowTasks::Answer outer) {
                  outer(window.tasks.RunAndWait(
                      [&](WindowTasks::Answer answer) { kept = answer; }, milliseconds(60000)));
                },
                milliseconds(60000)),
            WindowTasks::kTimedOut);
}

// The work learns that its waiter gave up: not while the waiter waits, from the moment its
// bound ran out. Work run while its waiter waits, far from its bound, is told the caller is
// there; work run only after the waiter has returned with kTimedOut is told it has gone.
TEST(WindowTasks, TheWorkLearnsThatItsCallerGaveUp) {
  {
    WindowThread window;
    std::atomic<bool> gone_while_waited{true};
    EXPECT_EQ(window.tasks.RunAndWait(
                  [&](WindowTasks::Answer answer) {
                    gone_while_waited = answer.CallerGone();
                    answer(1);
                  },
                  milliseconds(60000)),
              1);
    EXPECT_FALSE(gone_while_waited) << "the work was told its waiting caller had gone";
  }
  WindowTasks tasks([] {});
  OpenedElsewhere window(tasks);
  WindowTasks::Answer kept;
  bool gone_when_run = false;
  std::thread waiter([&] {
    EXPECT_EQ(tasks.RunAndWait(
                  [&](WindowTasks::Answer answer) {
                    gone_when_run = answer.CallerGone();
                    kept = std::move(answer);
                  },
                  milliseconds(10)),
              WindowTasks::kTimedOut);
  });
  waiter.join();
  tasks.RunPending();  // the window thread's turn, after the waiter has left
  EXPECT_TRUE(gone_when_run) << "the work was not told that its caller gave up";

  EXPECT_TRUE(kept.CallerGone());
}

}  // namespace
}  // namespace zp
