#include "agent/portable/window_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zp {
namespace {

using std::chrono::milliseconds;

// Opens the queue on a window thread that takes no work; it lives as long as this, so that
// no other thread gets its id.
class OpenedElsewhere {
 public:
  explicit OpenedElsewhere(QNWindowTasks& tasks) {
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
  QNWindowTasks tasks;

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
  EXPECT_EQ(window.tasks.RunLater(
                [&](QNWindowTasks::Answer answer) {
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
  EXPECT_EQ(window.tasks.RunLater(
                [&](QNWindowTasks::Answer answer) {
                  answer(window.tasks.RunLater([](QNWindowTasks::Answer inner) { inner(3); },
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
  QNWindowTasks tasks([&] { ++queued; });
  bool ran = false;
  auto work = [&](QNWindowTasks::Answer answer) {
    ran = true;
    answer(0);
  };
  EXPECT_FALSE(tasks.Post([&] { ran = true; }));
  EXPECT_EQ(tasks.RunLater(work, milliseconds(60000)), QNWindowTasks::kGone);

  OpenedElsewhere window(tasks);
  bool dropped = false;
  ASSERT_TRUE(tasks.Post([&] { ran = true; }, [&] { dropped = true; }));
  auto sent =
      std::async(std::launch::async, [&] { return tasks.RunLater(work, milliseconds(60000)); });
  while (queued < 2) std::this_thread::yield();
  tasks.Close();
  EXPECT_EQ(sent.get(), QNWindowTasks::kGone);
  EXPECT_TRUE(dropped);
  tasks.RunPending();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(tasks.Post([] {}));
}

// A sender whose bound runs out gets kTimedOut; the work, run later, writes only into what
// it owns (AddressSanitizer reports a write to the sender's gone memory).
TEST(WindowTasks, ASenderThatGaveUpIsNotWrittenTo) {
  QNWindowTasks tasks([] {});
  OpenedElsewhere window(tasks);
  auto owned = std::make_shared<int>(0);
  {
    auto callers = std::make_unique<int>(-1);
    EXPECT_EQ(tasks.RunLater(
                  [owned](QNWindowTasks::Answer answer) {
                    *owned = 5;
                    answer(0);
                  },
                  milliseconds(10)),
              QNWindowTasks::kTimedOut);
    EXPECT_EQ(*callers, -1);
  }
  tasks.RunPending();
  EXPECT_EQ(*owned, 5);
}

// Work that hands its answer on: the window thread goes on at once, the waiter gets the
// answer when it comes from another thread, once (a second answer changes nothing); an
// answer let go without being given, or still owed when the window closes, is kGone.
TEST(WindowTasks, WorkAnsweredLaterFromAnotherThread) {
  struct Case {
    const char* name;
    int32_t expected;
    // What happens to the answer once the window thread has handed it on.
    std::function<void(QNWindowTasks& tasks, QNWindowTasks::Answer answer)> then;
  } cases[] = {
      {"answered by another thread", 4,
       [](QNWindowTasks&, QNWindowTasks::Answer answer) {
         std::thread([answer] {
           answer(4);
           answer(5);
         }).join();
       }},
      {"let go unanswered", QNWindowTasks::kGone, [](QNWindowTasks&, QNWindowTasks::Answer) {}},
      {"owed when the window closes", QNWindowTasks::kGone,
       [](QNWindowTasks& tasks, QNWindowTasks::Answer answer) {
         tasks.Close();
         answer(6);
       }},
  };
  for (const Case& c : cases) {
    WindowThread window;
    std::promise<QNWindowTasks::Answer> handed;
    auto sent = std::async(std::launch::async, [&] {
      return window.tasks.RunLater(
          [&](QNWindowTasks::Answer answer) { handed.set_value(std::move(answer)); },
          milliseconds(60000));
    });
    QNWindowTasks::Answer answer = handed.get_future().get();
    EXPECT_TRUE(window.tasks.Post([] {})) << c.name;  // the window thread takes other work
    c.then(window.tasks, std::move(answer));
    EXPECT_EQ(sent.get(), c.expected) << c.name;
  }
}

// A waiter whose bound ran out is not written to by the answer that comes later; on the
// window thread itself the work runs at once, and an answer it did not give at once is not
// waited for.
TEST(WindowTasks, AnAnswerAfterTheBoundReachesNobody) {
  WindowThread window;
  QNWindowTasks::Answer kept;
  std::mutex lock;
  EXPECT_EQ(window.tasks.RunLater(
                [&](QNWindowTasks::Answer answer) {
                  std::lock_guard<std::mutex> hold(lock);
                  kept = std::move(answer);
                },
                milliseconds(10)),
            QNWindowTasks::kTimedOut);
  for (;;) {  // the work runs on the window thread after the waiter gave up
    std::lock_guard<std::mutex> hold(lock);
    if (kept) break;
  }
  kept(1);
  EXPECT_EQ(window.tasks.RunLater(
                [&](QNWindowTasks::Answer outer) {
                  outer(window.tasks.RunLater([](QNWindowTasks::Answer answer) { answer(3); },
                                              milliseconds(60000)));
                },
                milliseconds(60000)),
            3);
  EXPECT_EQ(window.tasks.RunLater(
                [&](QNWindowTasks::Answer outer) {
                  outer(window.tasks.RunLater([&](QNWindowTasks::Answer answer) { kept = answer; },
                                              milliseconds(60000)));
                },
                milliseconds(60000)),
            QNWindowTasks::kTimedOut);
}

// The work learns that its waiter gave up: not while the waiter waits, from the moment its
// bound ran out.
TEST(WindowTasks, TheWorkLearnsThatItsCallerGaveUp) {
  WindowThread window;
  std::mutex lock;
  QNWindowTasks::Answer kept;
  bool gone_while_waited = true;
  EXPECT_EQ(window.tasks.RunLater(
                [&](QNWindowTasks::Answer answer) {
                  std::lock_guard<std::mutex> hold(lock);
                  gone_while_waited = answer.CallerGone();
                  kept = std::move(answer);
                },
                milliseconds(500)),
            QNWindowTasks::kTimedOut);
  for (;;) {
    std::lock_guard<std::mutex> hold(lock);
    if (kept) break;
  }
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_FALSE(gone_while_waited);
  EXPECT_TRUE(kept.CallerGone());
}

}  // namespace
}  // namespace zp
