// The device work queues: a thread of the queue's own and the pool that many devices
// share; items in order, one at a time per device; Stop waits for the item in progress and
// drops the rest; StopThen hands the owner's end to that item's thread; thread starts that
// fail lose no work.
#include "agent/portable/device_work_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::Seen;
using testing::WaitUntil;

TEST(DeviceWorkQueue, ThreadRunsInOrderAndStopDropsWhatHasNotStarted) {
  auto queue = MakeThreadWorkQueue();
  std::mutex lock;
  std::vector<int> ran;
  std::atomic<bool> release{false}, started{false};
  const auto poster = std::this_thread::get_id();
  std::atomic<bool> other_thread{true};
  queue->Post([&] {
    started = true;
    if (std::this_thread::get_id() == poster) other_thread = false;
    WaitUntil([&] { return release.load(); });
    std::lock_guard<std::mutex> hold(lock);
    ran.push_back(0);
  });
  for (int i = 1; i <= 3; ++i)
    queue->Post([&, i] {
      std::lock_guard<std::mutex> hold(lock);
      ran.push_back(i);
    });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); })) << "the item never started";
  release = true;
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return Seen(ran.size() == 4) << ran.size() << " of 4 items ran";
  }));
  queue->Stop();
  EXPECT_TRUE(other_thread) << "the item ran on the thread that posted it";
  for (size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], static_cast<int>(i));
  // After Stop an item is dropped: destroyed by the time Post returns, so it never runs.
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> item_alive = held;
  queue->Post([&, held = std::move(held)] { ran.push_back(99); });
  EXPECT_TRUE(item_alive.expired()) << "an item posted after Stop was kept";
  EXPECT_EQ(std::count(ran.begin(), ran.end(), 99), 0);

  // Stop while an item runs waits for it and drops the ones behind it.
  auto second = MakeThreadWorkQueue();
  std::atomic<int> done{0};
  std::atomic<bool> release_second{false};
  started = false;
  second->Post([&] {
    started = true;
    WaitUntil([&] { return release_second.load(); });
    ++done;
  });
  second->Post([&] { done += 10; });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); })) << "the item never started";
  EXPECT_EQ(second->Waiting(), 1u);  // the running item is no longer waiting
  std::atomic<bool> stop_returned{false};
  std::atomic<int> done_when_stop_returned{-1};
  std::thread stopper([&] {
    second->Stop();
    done_when_stop_returned = done.load();
    stop_returned = true;
  });
  // The stop has taken the item behind out of the queue: it waits for the running one.
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(second->Waiting() == 0) << second->Waiting() << " items still waiting";
  }));
  EXPECT_FALSE(stop_returned) << "Stop returned while an item ran";
  release_second = true;
  stopper.join();
  EXPECT_EQ(done_when_stop_returned.load(), 1);
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(second->Waiting(), 0u);
}


// --- devices sharing a pool of workers -------------------------------------------------

// Counts the items running at one moment, over every queue, and the most there were: the
// pool's bound is on the work, so a worker that has left its loop but not yet its thread
// does not count.
struct RunningAtOnce {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::function<void()> Counted(std::function<void()> work) {
    return [this, work = std::move(work)] {
      const int now = ++running;
      int seen = most;
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      work();
      --running;
    };
  }
};

TEST(DeviceWorkPool, MoreDevicesThanWorkersRunEachInOrderOnAtMostTheBound) {
  DeviceWorkPool pool(3);
  constexpr int kDevices = 10, kItems = 20;
  struct Device {
    std::unique_ptr<DeviceWorkQueue> queue;
    std::vector<int> ran;  // written by one item at a time, whichever worker runs it
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
  };
  std::vector<Device> devices(kDevices);
  std::atomic<int> done{0};
  RunningAtOnce at_once;
  for (auto& device : devices) device.queue = pool.MakeQueue();
  for (int item = 0; item < kItems; ++item)
    for (auto& device : devices)
      device.queue->Post(at_once.Counted([&device, &done, item] {
        if (device.inside.exchange(true)) device.overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        device.ran.push_back(item);
        device.inside = false;
        ++done;
      }));
  ASSERT_TRUE(WaitUntil([&] {
    return Seen(done == kDevices * kItems) << done.load() << " of " << kDevices * kItems
                                           << " items done";
  }));
  EXPECT_LE(at_once.most.load(), 3);
  for (auto& device : devices) {
    device.queue->Stop();
    EXPECT_FALSE(device.overlapped);
    ASSERT_EQ(device.ran.size(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(device.ran[i], i);
  }
}

// A clock the test moves on: an idle worker's wait ends when the test moves the clock past
// its end (or when the pool wakes it). It counts the workers waiting on it.
class FakeWorkerClock final : public WorkerClock {
 public:
  Moment Now() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return now_;
  }
  void WaitUntil(std::condition_variable& woken, std::unique_lock<std::mutex>& pool_hold,
                 Moment until) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (now_ >= until) return;
      waiters_.push_back({&woken, pool_hold.mutex()});
    }
    woken.wait(pool_hold);
    std::lock_guard<std::mutex> hold(mutex_);
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), Waiter{&woken, pool_hold.mutex()}));
  }
  // Moves the clock on and wakes every waiter. The pool's lock is taken before the clock's,
  // as the pool does, so that a waiter is notified only while it waits.
  void Advance(std::chrono::milliseconds by) {
    std::vector<std::mutex*> pools;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      now_ += by;
      for (const Waiter& w : waiters_)
        if (std::find(pools.begin(), pools.end(), w.pool) == pools.end()) pools.push_back(w.pool);
    }
    for (std::mutex* pool : pools) {
      std::lock_guard<std::mutex> pool_hold(*pool);
      std::lock_guard<std::mutex> hold(mutex_);
      for (const Waiter& w : waiters_)
        if (w.pool == pool) w.woken->notify_all();
    }
  }
  size_t Waiting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return waiters_.size();
  }

 private:
  struct Waiter {
    std::condition_variable* woken;
    std::mutex* pool;
    bool operator==(const Waiter& other) const {
      return woken == other.woken && pool == other.pool;
    }
  };
  std::mutex mutex_;
  Moment now_{};
  std::vector<Waiter> waiters_;
};

// Items that each hold their worker until released, posted to queues of their own: all at
// once, or each once the one before has started.
struct HeldItems {
  std::atomic<int> running{0}, done{0};
  std::atomic<bool> release{false};
  std::function<void()> Item() {
    return [this] {
      ++running;
      WaitUntil([&] { return release.load(); });
      ++done;
    };
  }
  void PostEach(std::vector<std::unique_ptr<DeviceWorkQueue>>& queues) {
    for (auto& queue : queues) queue->Post(Item());
  }
  bool PostOneByOne(std::vector<std::unique_ptr<DeviceWorkQueue>>& queues) {
    for (size_t i = 0; i < queues.size(); ++i) {
      queues[i]->Post(Item());
      if (!WaitUntil([&] {
            return Seen(running == static_cast<int>(i + 1)) << running.load() << " running";
          }))
        return false;
    }
    return true;
  }
};

// Work that needs more workers, posted at once (the timer's polls of many devices) or one
// item at a time (clients connecting printers): the thread that posts it starts only the
// first worker, the workers start the others; work posted while workers are idle starts
// none.
TEST(DeviceWorkPool, GrowingWorkStartsOneWorkerOnThePostersThreadAndTheWorkersTheRest) {
  for (const bool at_once : {true, false}) {
    SCOPED_TRACE(at_once ? "at once" : "one at a time");
    const auto poster = std::this_thread::get_id();
    std::atomic<int> starts{0}, starts_on_poster{0};
    DeviceWorkPool pool(4, [&](std::function<void()> run) {
      ++starts;
      if (std::this_thread::get_id() == poster) ++starts_on_poster;
      return std::thread(std::move(run));
    });
    std::vector<std::unique_ptr<DeviceWorkQueue>> queues;
    for (int i = 0; i < 4; ++i) queues.push_back(pool.MakeQueue());
    HeldItems first;
    if (at_once) first.PostEach(queues);
    else ASSERT_TRUE(first.PostOneByOne(queues));
    ASSERT_TRUE(WaitUntil([&] {
      return Seen(first.running == 4) << first.running.load() << " of 4 items running";
    }));
    EXPECT_EQ(starts.load(), 4);
    EXPECT_EQ(starts_on_poster.load(), 1) << "workers started on the thread that posts";
    first.release = true;
    ASSERT_TRUE(WaitUntil([&] { return Seen(first.done == 4) << first.done.load() << " done"; }));

    HeldItems again;
    again.release = true;
    again.PostEach(queues);
    ASSERT_TRUE(WaitUntil([&] { return Seen(again.done == 4) << again.done.load() << " done"; }));
    EXPECT_EQ(starts.load(), 4) << "idle workers were there for the second round";
    for (auto& queue : queues) queue->Stop();
  }
}

// The workers' lifetime on the pool's clock. One device's item every 5 s after a burst:
// the most recently idle worker takes each, the others have found nothing to do for 15 s
// and end (not a moment before); the worker left starts a spare when it takes the next
// item, and from then on the periodic work keeps the two and starts no thread; with no
// work at all the last idle worker is kept.
TEST(DeviceWorkPool, IdleWorkersTheWorkDoesNotNeedEndAfter15s) {
  using std::chrono::milliseconds;
  FakeWorkerClock clock;
  DeviceWorkPool pool(4, StartWorkThread, clock);
  std::vector<std::unique_ptr<DeviceWorkQueue>> queues;
  for (int i = 0; i < 4; ++i) queues.push_back(pool.MakeQueue());
  HeldItems burst;
  burst.PostEach(queues);
  ASSERT_TRUE(WaitUntil([&] {
    return Seen(burst.running == 4) << burst.running.load() << " of 4 items running";
  }));
  burst.release = true;
  auto idle = [&](size_t waiting, size_t workers) {
    return WaitUntil([&] {
      return Seen(clock.Waiting() == waiting && pool.LiveWorkerCount() == workers)
             << clock.Waiting() << " workers waiting, " << pool.LiveWorkerCount() << " there";
    });
  };
  ASSERT_TRUE(idle(4, 4));

  std::atomic<int> ran{0};
  auto every_5s = [&](int items, size_t workers, milliseconds last = milliseconds(5000)) {
    for (int i = 1; i <= items; ++i) {
      clock.Advance(i < items ? milliseconds(5000) : last);
      const int before = ran;
      queues[0]->Post([&] { ++ran; });
      if (!WaitUntil([&] { return Seen(ran == before + 1) << ran.load() << " ran"; }) ||
          !idle(workers, workers))
        return false;
    }
    return true;
  };
  ASSERT_TRUE(every_5s(3, 4, milliseconds(4999)));  // 14.999 s: all four still there
  clock.Advance(milliseconds(1));
  EXPECT_TRUE(idle(1, 1)) << "the three others at 15 s";
  EXPECT_TRUE(every_5s(1, 2)) << "the item's worker and its spare";
  EXPECT_EQ(pool.WorkerCount(), 5u);
  EXPECT_TRUE(every_5s(12, 2)) << "a minute of the periodic work";
  EXPECT_EQ(pool.WorkerCount(), 5u) << "the periodic work started threads";
  clock.Advance(milliseconds(30000));
  EXPECT_TRUE(idle(1, 1)) << "no work for 30 s: the spare goes, the last idle one stays";
  clock.Advance(milliseconds(60000));
  EXPECT_TRUE(idle(1, 1));
  for (auto& queue : queues) queue->Stop();
}

// One device's printer does not answer: its item holds a worker, the other devices' work
// goes on on the rest; stopping that device drops what it had queued and waits for its
// running item; the pool's other worker keeps serving the others meanwhile.
TEST(DeviceWorkPool, StuckDeviceHoldsOneWorkerAndItsStopWaitsForIt) {
  DeviceWorkPool pool(2);
  RunningAtOnce at_once;  // the stuck item holds a worker throughout
  auto stuck = pool.MakeQueue();
  std::atomic<bool> release{false}, stuck_started{false}, stuck_finished{false};
  std::atomic<int> stuck_later{0};
  stuck->Post(at_once.Counted([&] {
    stuck_started = true;
    WaitUntil([&] { return release.load(); });
    stuck_finished = true;
  }));
  stuck->Post([&] { ++stuck_later; });
  stuck->Post([&] { ++stuck_later; });
  ASSERT_TRUE(WaitUntil([&] { return stuck_started.load(); }))
      << "the stuck device's item never started";
  EXPECT_EQ(stuck->Waiting(), 2u);

  std::vector<std::unique_ptr<DeviceWorkQueue>> others;
  std::atomic<int> others_done{0};
  for (int i = 0; i < 5; ++i) {
    others.push_back(pool.MakeQueue());
    for (int j = 0; j < 3; ++j) others.back()->Post(at_once.Counted([&] { ++others_done; }));
  }
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(others_done == 15) << others_done.load() << " of the 15 other items done";
  }));
  EXPECT_FALSE(stuck_finished) << "the stuck item finished before it was released";

  std::atomic<bool> stop_returned{false}, finished_before_stop_returned{false};
  std::thread stopper([&] {
    stuck->Stop();
    finished_before_stop_returned = stuck_finished.load();
    stop_returned = true;
  });
  // The stop has taken the stuck device's waiting items out of the queue: it waits for the
  // running one. Meanwhile the other worker still runs other devices' work.
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(stuck->Waiting() == 0) << stuck->Waiting() << " stuck items still waiting";
  }));
  others[0]->Post(at_once.Counted([&] { ++others_done; }));
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(others_done == 16) << others_done.load() << " of the 16 other items done";
  }));
  EXPECT_FALSE(stop_returned) << "Stop returned while the stuck item ran";
  release = true;
  stopper.join();
  EXPECT_TRUE(finished_before_stop_returned) << "Stop returned before the stuck item ended";
  EXPECT_EQ(stuck_later.load(), 0);
  EXPECT_EQ(stuck->Waiting(), 0u);  // dropped
  // After Stop an item is dropped: destroyed by the time Post returns, so it never runs.
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> item_alive = held;
  stuck->Post([&, held = std::move(held)] { ++stuck_later; });
  EXPECT_TRUE(item_alive.expired()) << "an item posted after Stop was kept";
  for (auto& other : others) other->Stop();
  EXPECT_EQ(stuck_later.load(), 0);
  EXPECT_LE(at_once.most.load(), 2);
}

// Stop from inside the device's own running item does not wait for itself; the queue may
// go before the item returns.
TEST(DeviceWorkPool, StopFromTheDevicesOwnItemDropsTheRestWithoutWaiting) {
  DeviceWorkPool pool(2);
  auto queue = pool.MakeQueue();
  std::atomic<bool> posted{false}, ran_first{false};
  std::atomic<int> later{0};
  queue->Post([&] {
    WaitUntil([&] { return posted.load(); });
    queue->Stop();
    queue.reset();
    ran_first = true;
  });
  queue->Post([&] { ++later; });
  posted = true;
  ASSERT_TRUE(WaitUntil([&] { return ran_first.load(); }))
      << "the item that stops its queue never finished";
  EXPECT_EQ(later.load(), 0);
}

// A queue stopped and destroyed by one of its own items: the item returns into a thread
// that ends by itself, and the process goes on.
TEST(DeviceWorkQueue, ThreadQueueGoesFromItsOwnItem) {
  auto queue = MakeThreadWorkQueue();
  std::atomic<bool> gone{false};
  queue->Post([&] {
    queue->Stop();
    queue.reset();
    gone = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return gone.load(); }))
      << "the item that ends its queue never finished";
}

// A thread starter that refuses the first `refuse` starts, as the system does when it has
// no resources left.
ThreadStarter RefusingStarter(std::atomic<int>& refuse) {
  return [&refuse](std::function<void()> run) {
    if (refuse > 0) {
      --refuse;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(run));
  };
}

// Counts the items destroyed without having run.
struct UnrunCount {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  // An item that marks `ran` when it runs and counts itself when it goes unrun.
  std::function<void()> Item(std::atomic<int>* ran) const {
    auto mark = std::make_shared<bool>(false);
    std::shared_ptr<void> guard(nullptr, [count = count, mark](void*) {
      if (!*mark) ++*count;
    });
    return [guard, mark, ran] {
      *mark = true;
      ++*ran;
    };
  }
};

// Workers that cannot be started: nothing is thrown at the poster, a failed start is not
// counted (later starts still happen), work waiting with no worker at all goes unrun (its
// owner answers for it), and with a worker there it runs on that worker.
TEST(DeviceWorkPool, WorkerThatCannotStartIsNotCountedAndItsWorkIsNotLost) {
  std::atomic<int> refuse{3};
  DeviceWorkPool pool(1, RefusingStarter(refuse));
  UnrunCount unrun;
  std::atomic<int> ran{0};
  auto queue = pool.MakeQueue();
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(queue->Post(unrun.Item(&ran)));
  EXPECT_EQ(unrun.count->load(), 3);
  EXPECT_EQ(pool.WorkerCount(), 0u);

  queue->Post(unrun.Item(&ran));
  EXPECT_TRUE(WaitUntil([&] { return Seen(ran == 1) << ran.load() << " items ran"; }));
  EXPECT_EQ(pool.WorkerCount(), 1u);
  queue->Stop();
}

// One-off work (a device's end) that no worker could be started for waits for one rather
// than going unrun: it runs once a start succeeds, at the pool's next post or RetryStart, on
// that worker and never on the poster's thread; a start that fails again leaves it waiting.
TEST(DeviceWorkPool, OneOffWorkWithoutAWorkerRunsOnceOneCanStart) {
  std::atomic<int> refuse{1000};
  DeviceWorkPool pool(1, RefusingStarter(refuse));
  UnrunCount unrun;
  std::atomic<int> ran{0};
  std::mutex mutex;
  std::vector<std::thread::id> ran_on;
  auto noting_thread = [&](std::function<void()> item) {
    return [&, item] {
      {
        std::lock_guard<std::mutex> hold(mutex);
        ran_on.push_back(std::this_thread::get_id());
      }
      item();
    };
  };
  pool.Post(noting_thread(unrun.Item(&ran)));
  pool.RetryStart();  // refused again
  EXPECT_EQ(unrun.count->load(), 0) << "the work went unrun";
  EXPECT_EQ(ran.load(), 0);

  refuse = 0;
  pool.RetryStart();
  ASSERT_TRUE(WaitUntil([&] { return Seen(ran == 1) << ran.load() << " items ran"; }));
  pool.Post(noting_thread(unrun.Item(&ran)));  // the next post finds the worker there is
  ASSERT_TRUE(WaitUntil([&] { return Seen(ran == 2) << ran.load() << " items ran"; }));
  EXPECT_EQ(unrun.count->load(), 0);
  std::lock_guard<std::mutex> hold(mutex);
  for (const std::thread::id& t : ran_on) EXPECT_NE(t, std::this_thread::get_id());
}

TEST(DeviceWorkPool, WorkOfAFailedStartRunsOnTheWorkerThereIs) {
  // The first start only: the worker's own start of a spare fails too.
  std::atomic<int> allowed{1}, refused{0};
  DeviceWorkPool pool(2, [&](std::function<void()> run) {
    if (allowed-- <= 0) {
      ++refused;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(run));
  });
  auto busy = pool.MakeQueue();
  std::atomic<bool> release{false}, started{false};
  busy->Post([&] {
    started = true;
    WaitUntil([&] { return release.load(); });
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); })) << "the item never started";
  UnrunCount unrun;
  std::atomic<int> ran{0};
  auto other = pool.MakeQueue();
  other->Post(unrun.Item(&ran));
  EXPECT_GE(refused.load(), 1) << "no start was refused";
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return Seen(ran == 1) << ran.load() << " items ran"; }));
  EXPECT_EQ(unrun.count->load(), 0);
  EXPECT_EQ(pool.WorkerCount(), 1u);
  busy->Stop();
  other->Stop();
}

// A worker starts a spare (no worker idle when it took its item), and the start is slow
// and fails; meanwhile another worker has become idle and an item is posted, which leaves
// the idle worker alone since the spare is on its way to take it. Once the start has
// failed the idle worker takes the item, not the busy worker once its item is done (nor a
// later post).
TEST(DeviceWorkPool, WorkPostedWhileAStartFailsGoesToTheIdleWorker) {
  FakeWorkerClock clock;  // the idle workers wait on it, where the test counts them
  std::atomic<int> starts{0};
  std::atomic<bool> third_start_inside{false}, third_start_fails{false};
  DeviceWorkPool pool(
      4,
      [&](std::function<void()> run) {
        if (++starts == 3) {
          third_start_inside = true;
          WaitUntil([&] { return third_start_fails.load(); });
          throw std::system_error(
              std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(run));
      },
      clock);
  auto idle_workers = [&](size_t n) {
    return WaitUntil([&] {
      return Seen(clock.Waiting() == n) << clock.Waiting() << " workers idle, " << n
                                        << " expected";
    });
  };
  auto a = pool.MakeQueue(), b = pool.MakeQueue(), c = pool.MakeQueue();
  std::atomic<bool> release_a{false}, release_b{false}, c1_ran{false};
  // The poster starts the first worker, which takes a1 and starts the second as its spare.
  a->Post([&] { WaitUntil([&] { return release_a.load(); }); });
  ASSERT_TRUE(idle_workers(1));
  // The spare takes b1 and starts the third (which hangs, then fails).
  b->Post([&] { WaitUntil([&] { return release_b.load(); }); });
  ASSERT_TRUE(WaitUntil([&] { return third_start_inside.load(); })) << "no third start";
  release_a = true;  // the first worker is idle
  ASSERT_TRUE(idle_workers(1));
  c->Post([&] { c1_ran = true; });
  third_start_fails = true;
  EXPECT_TRUE(WaitUntil([&] {
    return Seen(c1_ran.load()) << "c1 waited while a worker was idle (workers live: "
                               << pool.LiveWorkerCount() << ")";
  }));
  release_b = true;
  a->Stop();
  b->Stop();
  c->Stop();
}

// A start that fails with no worker at all leaves every waiting queue's items unrun; those
// of another device are destroyed on the thread of the failed start, and may answer through
// their owner, here a counter on the heap. That device's end meanwhile (StopThen, on this
// thread) comes after them: the item reaches the counter before the end frees it.
TEST(DeviceWorkPool, ItemsLeftUnrunByAFailedStartGoBeforeTheirOwnersEnd) {
  std::atomic<bool> start_inside{false}, start_fails{false};
  DeviceWorkPool pool(1, [&](std::function<void()> run) -> std::thread {
    start_inside = true;
    WaitUntil([&] { return start_fails.load(); });
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  auto poster = pool.MakeQueue();
  auto* other = pool.MakeQueue().release();  // the other device's, ended with it
  auto* answers = new int(0);                // what the other device's item answers through
  std::atomic<bool> destroying{false}, ending{false}, ended{false};
  std::atomic<int> answered_after_end{0};
  std::thread posting([&] { poster->Post([] {}); });  // its start hangs, then fails
  ASSERT_TRUE(WaitUntil([&] { return start_inside.load(); })) << "no start";
  std::shared_ptr<void> answers_when_unrun(nullptr, [&, answers](void*) {
    destroying = true;
    WaitUntil([&] { return ending.load(); });
    if (ended) ++answered_after_end;
    ++*answers;
  });
  other->Post([answers_when_unrun] {});
  answers_when_unrun.reset();
  start_fails = true;
  ASSERT_TRUE(WaitUntil([&] { return destroying.load(); })) << "the item was not left unrun";
  ending = true;
  other->StopThen([&, other, answers] {
    delete other;
    ended = true;
    EXPECT_EQ(*answers, 1);
    delete answers;
  });
  posting.join();
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(answered_after_end.load(), 0) << "an unrun item answered after its owner's end";
  poster->Stop();
}

// A queue whose thread cannot be started: the item posted meanwhile goes unrun (its owner
// answers for it), nothing is thrown at the poster, and a later post starts the thread.
TEST(DeviceWorkQueue, AThreadThatCannotStartLosesNoWork) {
  std::atomic<int> refuse{1};
  auto queue = MakeThreadWorkQueue(RefusingStarter(refuse));
  UnrunCount unrun;
  std::atomic<int> ran{0};
  EXPECT_NO_THROW(queue->Post(unrun.Item(&ran)));
  EXPECT_EQ(unrun.count->load(), 1);
  queue->Post(unrun.Item(&ran));
  EXPECT_TRUE(WaitUntil([&] { return Seen(ran == 1) << ran.load() << " items ran"; }));
  queue->Stop();
  EXPECT_EQ(unrun.count->load(), 1);
}

// StopThen, on both kinds of queue: with nothing running, `last` runs at once on the
// caller; with an item running, StopThen returns without waiting for it, the items behind
// it go unrun, and `last` runs once the item has returned, on its thread, and may destroy
// the queue (the owner's end); from the queue's own item it runs at once, inside it.
TEST(DeviceWorkQueue, StopThenHandsTheOwnersEndToTheItemInProgress) {
  std::vector<std::unique_ptr<DeviceWorkPool>> pools;  // one for each pooled queue
  const std::vector<
      std::pair<const char*, std::function<std::unique_ptr<DeviceWorkQueue>(ThreadStarter)>>>
      kinds = {{"own thread",
                [](ThreadStarter start) { return MakeThreadWorkQueue(std::move(start)); }},
               {"pool", [&pools](ThreadStarter start) {
                  pools.push_back(std::make_unique<DeviceWorkPool>(2, std::move(start)));
                  return pools.back()->MakeQueue();
                }}};
  for (const auto& [what, make] : kinds) {
    SCOPED_TRACE(what);
    {
      // Idle: the queue's thread (or worker) has started, and is held at its start until
      // the item waiting for it has gone, so that nothing runs when StopThen comes.
      auto gate = std::make_shared<std::atomic<bool>>(false);
      auto queue = make([gate](std::function<void()> run) {
        return std::thread([gate, run = std::move(run)] {
          WaitUntil([&] { return gate->load(); });
          run();
        });
      });
      std::shared_ptr<void> opens_gate(nullptr, [gate](void*) { *gate = true; });
      UnrunCount unrun;
      std::atomic<int> ran{0};
      queue->Post([opens_gate, item = unrun.Item(&ran)] { item(); });
      opens_gate.reset();
      const auto caller = std::this_thread::get_id();
      std::atomic<bool> last_ran{false}, last_on_caller{false};
      queue->StopThen([&] {
        last_on_caller = std::this_thread::get_id() == caller;
        last_ran = true;
      });
      EXPECT_TRUE(last_ran) << "idle: at once";
      EXPECT_TRUE(last_on_caller) << "idle: the owner's end ran off the caller's thread";

      EXPECT_EQ(unrun.count->load(), 1) << "the waiting item goes unrun";
      queue->Post(unrun.Item(&ran));
      EXPECT_EQ(unrun.count->load(), 2) << "stopped: dropped at once";
      EXPECT_EQ(ran.load(), 0);
    }
    {
      auto* queue = make(StartWorkThread).release();
      std::atomic<bool> started{false}, release{false}, finished{false};
      std::atomic<bool> last_after_item{false}, last_on_item_thread{false};
      std::thread::id item_thread;
      std::atomic<int> ran{0};
      UnrunCount unrun;
      queue->Post([&] {
        item_thread = std::this_thread::get_id();
        started = true;
        WaitUntil([&] { return release.load(); });
        finished = true;
      });
      queue->Post(unrun.Item(&ran));
      ASSERT_TRUE(WaitUntil([&] { return started.load(); })) << "the item never started";
      std::atomic<bool> ended{false};
      queue->StopThen([&, queue] {
        last_after_item = finished.load();
        last_on_item_thread = std::this_thread::get_id() == item_thread;
        delete queue;  // the owner's end takes its queue with it
        ended = true;
      });
      EXPECT_FALSE(ended) << "StopThen waited for nothing";
      EXPECT_EQ(unrun.count->load(), 1);
      release = true;
      ASSERT_TRUE(WaitUntil([&] { return ended.load(); })) << "the owner's end never ran";
      EXPECT_TRUE(last_after_item) << "the owner's end ran before the item in progress ended";
      EXPECT_TRUE(last_on_item_thread) << "the owner's end ran off the item's thread";
      EXPECT_EQ(ran.load(), 0);
    }
    {
      auto* queue = make(StartWorkThread).release();
      std::atomic<bool> ended{false}, inside_item{false};
      queue->Post([&, queue] {
        queue->StopThen([&, queue] {
          inside_item = true;
          delete queue;
        });
        ended = true;
      });
      ASSERT_TRUE(WaitUntil([&] { return ended.load(); })) << "the owner's end never ran";
      EXPECT_TRUE(inside_item) << "a StopThen inside an item did not end the queue there";

    }
  }
}

}  // namespace
}  // namespace zp
