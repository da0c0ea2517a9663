#include "agent/portable/device_work_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace zp {
namespace {

class InlineWorkQueue final : public DeviceWorkQueue {
 public:
  void Post(std::function<void()> work) override {
    if (!stopped_) work();
  }
  void Stop() override { stopped_ = true; }
  void StopThen(std::function<void()> last) override {
    stopped_ = true;
    last();
  }

 private:
  bool stopped_ = false;
};

class ThreadWorkQueue final : public DeviceWorkQueue {
 public:
  explicit ThreadWorkQueue(ThreadStarter start) : start_(std::move(start)) {}
  ~ThreadWorkQueue() override { Stop(); }

  void Post(std::function<void()> work) override {
    std::function<void()> refused;  // destroyed once the lock is released
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->stopped) return;
    if (!thread_.joinable()) {
      try {
        thread_ = start_([state = state_] { Run(*state); });
      } catch (...) {
        // No thread to run it: the item goes unrun, which its owner sees as dropped.
        refused = std::move(work);
        return;
      }
    }
    state_->items.push_back(std::move(work));
    state_->changed.notify_one();
  }

  size_t Waiting() override {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->items.size();
  }

  void Stop() override {
    std::deque<std::function<void()>> dropped;  // destroyed after the wait, as before
    std::thread thread = Halt(&dropped);
    if (!thread.joinable()) return;
    // From one of its own items the thread cannot be waited for: it ends by itself once the
    // item returns, on the state it shares.
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  }

  void StopThen(std::function<void()> last) override {
    // First what has not started goes, while the owner is surely still there (dropped
    // items may touch it as they go); then the item in progress, if any, is given `last`,
    // after which the owner and this queue may be gone at any moment.
    std::thread thread;
    {
      std::deque<std::function<void()>> dropped;
      thread = Halt(&dropped);
    }
    {
      std::lock_guard<std::mutex> hold(state_->mutex);
      if (state_->running && state_->runner != std::this_thread::get_id()) {
        state_->after = std::move(last);
        last = nullptr;
      }
    }
    if (thread.joinable()) {
      // Idle or finishing, the thread returns at once; running an item, it runs `last`
      // and ends by itself.
      if (last && thread.get_id() != std::this_thread::get_id())
        thread.join();
      else
        thread.detach();
    }
    if (last) last();
  }

 private:
  // Shared by the queue and its thread, so that a queue stopped or destroyed by one of its
  // own items leaves the thread something to return to.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> items;
    bool stopped = false;
    bool running = false;  // an item runs on the thread
    std::thread::id runner;
    std::function<void()> after;  // StopThen's, run after the item in progress
  };

  // Stops the queue and moves what has not started into *dropped, for the caller to destroy
  // without the lock; returns the thread, which the caller joins or lets go.
  std::thread Halt(std::deque<std::function<void()>>* dropped) {
    std::thread thread;
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->stopped = true;
    dropped->swap(state_->items);
    thread.swap(thread_);
    state_->changed.notify_one();
    return thread;
  }

  static void Run(State& state) {
    std::unique_lock<std::mutex> hold(state.mutex);
    for (;;) {
      state.changed.wait(hold, [&] { return state.stopped || !state.items.empty(); });
      if (state.stopped) return;
      std::function<void()> work = std::move(state.items.front());
      state.items.pop_front();
      state.running = true;
      state.runner = std::this_thread::get_id();
      hold.unlock();
      work();
      work = nullptr;  // what the item holds goes before the next one starts
      hold.lock();
      state.running = false;
      if (state.after) {
        std::function<void()> after = std::move(state.after);
        state.after = nullptr;
        hold.unlock();
        after();  // may destroy the queue; the state lives on with this thread
        return;
      }
    }
  }

  const ThreadStarter start_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;  // guarded by the state's mutex
};

}  // namespace

// --- the shared pool -----------------------------------------------------------------

// One device's items in the pool. The ready list and a running worker hold it shared, so
// it stays whole until the worker is done with it even when the queue goes meanwhile. The
// items are a list, which holds no memory while it is empty (a deque holds about 600
// bytes from the start, for every device of a print server).
struct PooledItems {
  std::list<std::function<void()>> items;
  bool stopped = false;
  bool ready = false;    // in the pool's ready list
  bool running = false;  // a worker runs its front item
  std::thread::id runner;
  std::function<void()> after;  // StopThen's, run by that worker after the item
  // Its items that failed starts left unrun and other threads are destroying, one count a
  // start (DropStranded); Stop and StopThen wait until there are none.
  int stranded = 0;
  // One-off work (DeviceWorkPool::Post): with no worker it waits for one, never unrun.
  bool waits_for_worker = false;
};

class DeviceWorkPool::Core {
 public:
  static constexpr std::chrono::milliseconds kIdleWorkerMs{15000};

  Core(size_t max_workers, ThreadStarter start, WorkerClock& clock)
      : max_workers_(max_workers == 0 ? 1 : max_workers), start_(std::move(start)),
        clock_(clock) {}

  ~Core() {
    std::unique_lock<std::mutex> hold(mutex_);
    closing_ = true;
    for (IdleWorker* idle : idle_) idle->wake.notify_one();
    worker_ended_.wait(hold, [this] { return workers_ == 0; });
  }

  void Post(const std::shared_ptr<PooledItems>& queue, std::function<void()> work) {
    Stranded stranded;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      if (queue->stopped) return;
      queue->items.push_back(std::move(work));
      if (queue->ready || queue->running) return;  // the worker that runs it requeues it
      queue->ready = true;
      ready_.push_back(queue);
      Staff(hold, &stranded);
    }
    DropStranded(stranded);
  }

  void Stop(const std::shared_ptr<PooledItems>& queue) {
    std::unique_lock<std::mutex> hold(mutex_);
    Items dropped = Halt(queue);
    if (queue->runner != std::this_thread::get_id())
      item_done_.wait(hold, [&] { return !queue->running && queue->stranded == 0; });
    hold.unlock();  // the dropped items go without the lock
  }

  void StopThen(const std::shared_ptr<PooledItems>& queue, std::function<void()> last) {
    {
      // What has not started goes first, while its owner is surely still there.
      Items dropped;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        dropped = Halt(queue);
      }
    }
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // Items a failed start left unrun go first, on its thread (they may answer through
      // the owner); their destruction waits for no printer.
      item_done_.wait(hold, [&] { return queue->stranded == 0; });
      if (queue->running && queue->runner != std::this_thread::get_id()) {
        queue->after = std::move(last);
        return;  // the owner may be gone from here on
      }
    }
    last();
  }

  void RetryStart() {
    Stranded stranded;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      Staff(hold, &stranded);
    }
    DropStranded(stranded);
  }

  size_t WorkerCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return started_;
  }

  size_t LiveWorkerCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return workers_;
  }

  size_t Waiting(const std::shared_ptr<PooledItems>& queue) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return queue->items.size();
  }

 private:
  using Items = std::list<std::function<void()>>;
  // The items a failed start left unrun, per queue, for the caller to destroy without the
  // lock (DropStranded).
  using Stranded = std::vector<std::pair<std::shared_ptr<PooledItems>, Items>>;

  // A worker waiting for work, on a wake of its own, so that the most recently idle one is
  // woken first: the workers that the work needs stay busy, and the others wait long
  // enough to end. `spare`: at some moment of its wait it was the only idle worker left,
  // the one the next work would have gone to. One for the worker's life: a condition
  // variable made for every wait costs the system objects behind it each time (under Wine,
  // calls into its server).
  struct IdleWorker {
    std::condition_variable wake;
    bool woken = false;
    bool spare = false;
  };

  // Marks the queue stopped and takes it out of the ready list (the lock held); its items
  // not started, for the caller to destroy without the lock.
  Items Halt(const std::shared_ptr<PooledItems>& queue) {
    Items dropped;
    queue->stopped = true;
    dropped.swap(queue->items);
    if (queue->ready) {
      ready_.erase(std::find(ready_.begin(), ready_.end(), queue));
      queue->ready = false;
    }
    return dropped;
  }

  // Sees that the ready queues get workers (the lock held): idle workers are woken for
  // those that no worker on its way will take, the most recently idle first; when work is
  // left over with no worker idle and none on its way, one more is started, up to the
  // bound. The caller (the thread that posts, the agent window's) thus starts a worker only
  // when every worker is busy or there is none; a worker that has taken its item starts
  // the next one (TakeSpare), so the workers start the others.
  void Staff(std::unique_lock<std::mutex>& hold, Stranded* stranded) {
    WakeIdle();
    if (ready_.size() > coming_ && coming_ == 0 && workers_ < max_workers_)
      StartWorker(hold, stranded);
  }

  // Wakes idle workers, the most recently idle first, for the ready queues that no worker
  // on its way will take (the lock held).
  void WakeIdle() {
    while (ready_.size() > coming_ && !idle_.empty()) {
      IdleWorker* next = idle_.back();
      idle_.pop_back();
      next->woken = true;
      ++coming_;
      next->wake.notify_one();
      if (idle_.size() == 1) idle_.front()->spare = true;
    }
  }

  // What a worker does once it has taken an item (the lock held): it sees to the work left
  // (Staff), and when no worker is idle or on its way it starts one more, up to the bound,
  // as the spare that the next work finds idle: the poster need not start it.
  void TakeSpare(std::unique_lock<std::mutex>& hold) {
    Stranded none;  // a worker's own starts strand nothing: it is there
    Staff(hold, &none);
    if (idle_.empty() && coming_ == 0 && workers_ < max_workers_) StartWorker(hold, &none);
  }

  // Starts one more worker, without the lock while the thread starts. A worker that cannot
  // be started is not counted; the work waits for the workers there are (an idle one is
  // woken for what was posted meanwhile, which the worker on its way was to take), and with
  // none at all every waiting queue's items go unrun into *stranded (its owner sees them
  // dropped) rather than waiting for a worker that may never come; one-off work stays, for
  // the next start that succeeds.
  void StartWorker(std::unique_lock<std::mutex>& hold, Stranded* stranded) {
    ++workers_;  // counted before it runs: it decrements when it ends
    ++coming_;
    ++started_;
    hold.unlock();
    bool started = true;
    try {
      start_([this] { Work(); }).detach();
    } catch (...) {
      started = false;
    }
    hold.lock();
    if (started) return;
    --workers_;
    --coming_;
    --started_;
    worker_ended_.notify_all();
    if (workers_ != 0) {
      WakeIdle();
      return;
    }
    for (auto it = ready_.begin(); it != ready_.end();) {
      const std::shared_ptr<PooledItems>& waiting = *it;
      if (waiting->waits_for_worker) {
        ++it;
        continue;
      }
      waiting->ready = false;
      ++waiting->stranded;
      stranded->emplace_back(waiting, Items());
      stranded->back().second.splice(stranded->back().second.end(), waiting->items);
      it = ready_.erase(it);
    }
  }

  // Destroys the items a failed start left unrun, without the lock (they may answer through
  // their owners, other devices among them, whose Stop or StopThen waits for this).
  void DropStranded(Stranded& stranded) {
    for (auto& [queue, items] : stranded) {
      items.clear();
      std::lock_guard<std::mutex> hold(mutex_);
      --queue->stranded;
      item_done_.notify_all();
    }
  }

  // Waits for work (the lock held). True: woken for work; false: the worker ends, the pool
  // closing, or nothing found for kIdleWorkerMs while another worker was idle too and it
  // was not the spare meanwhile (the one idle worker is kept, and the spare while the work
  // needs one: the next work then needs no thread started).
  bool WaitForWork(std::unique_lock<std::mutex>& hold, IdleWorker& self) {
    self.woken = false;
    self.spare = false;
    idle_.push_back(&self);
    WorkerClock::Moment until = clock_.Now() + kIdleWorkerMs;
    for (;;) {
      if (self.woken) {  // taken off the idle list by the one that woke it
        --coming_;
        return true;
      }
      if (closing_) break;
      if (clock_.Now() >= until) {
        if (idle_.size() > 1 && !self.spare) break;
        self.spare = false;
        until = clock_.Now() + kIdleWorkerMs;
      }
      clock_.WaitUntil(self.wake, hold, until);
    }
    idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
    return false;
  }

  void Work() {
    IdleWorker self;
    std::unique_lock<std::mutex> hold(mutex_);
    --coming_;  // on its way since its start
    for (;;) {
      if (closing_) break;
      if (ready_.empty()) {
        if (WaitForWork(hold, self)) continue;
        break;
      }
      std::shared_ptr<PooledItems> queue = std::move(ready_.front());
      ready_.pop_front();
      queue->ready = false;
      std::function<void()> work = std::move(queue->items.front());
      queue->items.pop_front();
      queue->running = true;
      queue->runner = std::this_thread::get_id();
      TakeSpare(hold);
      hold.unlock();
      work();
      work = nullptr;  // what the item holds goes before the next one starts
      hold.lock();
      queue->running = false;
      queue->runner = std::thread::id();
      if (queue->after) {
        // The queue's owner ended while the item ran: its end comes now, on this worker.
        std::function<void()> after = std::move(queue->after);
        queue->after = nullptr;
        item_done_.notify_all();
        hold.unlock();
        after();
        after = nullptr;
        hold.lock();
        continue;
      }
      if (!queue->stopped && !queue->items.empty()) {
        queue->ready = true;
        ready_.push_back(queue);  // behind the devices that already wait
      }
      item_done_.notify_all();
    }
    --workers_;
    worker_ended_.notify_all();
  }

  const size_t max_workers_;
  const ThreadStarter start_;
  WorkerClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable item_done_;
  std::condition_variable worker_ended_;
  std::deque<std::shared_ptr<PooledItems>> ready_;
  std::vector<IdleWorker*> idle_;  // the most recently idle last
  size_t workers_ = 0;  // running
  size_t coming_ = 0;   // started or woken, and not yet at their work
  size_t started_ = 0;
  bool closing_ = false;
};

namespace {

class PooledWorkQueue final : public DeviceWorkQueue {
 public:
  explicit PooledWorkQueue(DeviceWorkPool::Core& pool)
      : pool_(pool), items_(std::make_shared<PooledItems>()) {}
  ~PooledWorkQueue() override { Stop(); }

  void Post(std::function<void()> work) override { pool_.Post(items_, std::move(work)); }
  void Stop() override { pool_.Stop(items_); }
  size_t Waiting() override { return pool_.Waiting(items_); }
  void StopThen(std::function<void()> last) override {
    pool_.StopThen(items_, std::move(last));  // `this` may be gone once it returns
  }

 private:
  DeviceWorkPool::Core& pool_;
  const std::shared_ptr<PooledItems> items_;
};

}  // namespace

std::shared_ptr<void> ClearWhenGone(std::atomic<bool>& flag) {
  return std::shared_ptr<void>(nullptr, [&flag](void*) { flag = false; });
}

std::thread StartWorkThread(std::function<void()> run) { return std::thread(std::move(run)); }

namespace {

class SteadyClock final : public WorkerClock {
 public:
  Moment Now() override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::condition_variable& woken, std::unique_lock<std::mutex>& hold,
                 Moment until) override {
    woken.wait_until(hold, until);
  }
};

}  // namespace

WorkerClock& SteadyWorkerClock() {
  static SteadyClock* const clock = new SteadyClock;  // kept to the end of the process
  return *clock;
}

DeviceWorkPool::DeviceWorkPool(size_t max_workers, ThreadStarter start, WorkerClock& clock)
    : core_(std::make_unique<Core>(max_workers, std::move(start), clock)) {}

DeviceWorkPool::~DeviceWorkPool() = default;

std::unique_ptr<DeviceWorkQueue> DeviceWorkPool::MakeQueue() {
  return std::make_unique<PooledWorkQueue>(*core_);
}

size_t DeviceWorkPool::WorkerCount() const { return core_->WorkerCount(); }

size_t DeviceWorkPool::LiveWorkerCount() const { return core_->LiveWorkerCount(); }

void DeviceWorkPool::Post(std::function<void()> work) {
  auto one_off = std::make_shared<PooledItems>();
  one_off->waits_for_worker = true;
  core_->Post(one_off, std::move(work));
}

namespace {

ThreadStarter& EndPoolStarter() {
  static ThreadStarter* const start = new ThreadStarter(StartWorkThread);
  return *start;
}

}  // namespace

void UseDeviceEndPoolStarter(ThreadStarter start) { EndPoolStarter() = std::move(start); }

void DeviceWorkPool::RetryStart() { core_->RetryStart(); }

DeviceWorkPool& DeviceEndPool() {
  static DeviceWorkPool* const pool = new DeviceWorkPool(kDeviceEndWorkers, EndPoolStarter());
  return *pool;
}

std::unique_ptr<DeviceWorkQueue> MakeInlineWorkQueue() {
  return std::make_unique<InlineWorkQueue>();
}

std::unique_ptr<DeviceWorkQueue> MakeThreadWorkQueue(ThreadStarter start) {
  return std::make_unique<ThreadWorkQueue>(std::move(start));
}

}  // namespace zp
