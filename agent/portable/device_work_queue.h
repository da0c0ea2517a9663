// DeviceWorkQueue: where a device does the slow part of its work with a printer (binding,
// registering for events, the reads of a subscribe or a poll, the clients' requests and
// the identity reads, which wait for the printer's answers), so that the agent window's
// thread hands the work over and goes on answering other requests. Work runs one item at a
// time, in the order posted.
//
// Threads: Post, Stop and StopThen are called on the agent window's thread; the work runs
// on the queue's own thread (MakeThreadWorkQueue), on one of the threads of a DeviceWorkPool
// that many devices share (DeviceWorkPool::MakeQueue), or at once on the poster's thread
// (MakeInlineWorkQueue). A posted item is owned by the queue until it has run or been
// dropped. Stop drops what has not started, waits for the item that runs, and makes later
// posts do nothing; the owner calls it before anything the work uses goes away. StopThen
// drops and refuses the same way but never waits for an item in progress: what the owner
// has left to do once the item in progress has returned (its own end) runs after that item,
// on the item's thread, or at once when none runs. A device ends that way, so that the
// agent window never waits for a printer. Stop and StopThen (and the queue's destruction)
// may also come from one of the queue's own items, which is then not waited for. An item
// that never runs (dropped, or left without a thread that could be started for it) is
// destroyed unrun, never lost silently: work that owes somebody an answer gives it from its
// destructor (queued_requests.h).
//
// DeviceWorkPool: a bounded set of worker threads for many devices' queues. A queue's items
// still run one at a time and in order, whichever worker takes them; a worker runs one item
// of a queue and then puts that queue behind the others that wait, so one device with much
// work does not starve the rest. Workers start when work waits and no worker is idle, up to
// the pool's bound (a worker that cannot be started is not counted: the work waits for the
// workers there are, or with none a queue's work goes unrun and one-off work waits for
// the next start that succeeds; unrun items of another queue than the poster's are
// destroyed on the poster's thread, and that queue's Stop and StopThen wait for them to
// have gone, since they may answer through its owner). A worker that has taken an item and
// left no worker idle starts one more, for the work still waiting or as a spare for the
// next, so that the thread that posts (the agent window's) starts one only when every
// worker is busy or there is none: a burst of work, or work that grows one item at a time,
// costs the poster one thread start at most. The most recently idle worker is woken first,
// so that the workers the work needs stay busy while the others wait; a worker that has
// found nothing to do for 15 s (on the pool's WorkerClock) ends unless it is the only idle
// one or was the spare meanwhile (the only idle one left while the others worked): the
// threads of a burst of work do not stay, while the devices' periodic work (polls every few
// seconds) finds the workers it needs, and a spare, instead of starting threads again. A
// device whose printer does not answer holds one worker for as long as its item waits, and
// the others go on with the remaining workers.
//
// The pool outlives every queue made from it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zp {

// For a device that keeps at most one item of a kind waiting (a poll, a close): the flag
// says one waits, and the item holds what this returns. Letting go of it (the item's first
// step, or the item going unrun) clears the flag, so a later tick queues the work again.
std::shared_ptr<void> ClearWhenGone(std::atomic<bool>& flag);

class DeviceWorkQueue {
 public:
  virtual ~DeviceWorkQueue() = default;
  virtual void Post(std::function<void()> work) = 0;
  virtual void Stop() = 0;
  // The items posted that have not started (any thread; a count of the moment).
  virtual size_t Waiting() { return 0; }
  // Stops as Stop does without waiting; `last` runs once, when the item in progress has
  // returned (on that item's thread) or at once on the caller's thread when none runs. It
  // may destroy the queue's owner, and the queue with it.
  virtual void StopThen(std::function<void()> last) = 0;
};

// Starts a thread running the function it is given (tests refuse or count them; the
// agent's Win32 side gives its pools one whose threads hand back the stack the system made
// resident for them, agent/win32/work_thread_starter.h).
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
std::thread StartWorkThread(std::function<void()> run);

// The time a pool's idle workers keep to: how long one has waited for work. The tests give
// one that they move on themselves.
class WorkerClock {
 public:
  using Moment = std::chrono::steady_clock::time_point;
  virtual ~WorkerClock() = default;
  virtual Moment Now() = 0;
  // Waits on `woken`, with `hold` held, until it is notified or `until` has come on this
  // clock; it may return earlier (the worker looks again).
  virtual void WaitUntil(std::condition_variable& woken, std::unique_lock<std::mutex>& hold,
                         Moment until) = 0;
};
// The system's steady clock.
WorkerClock& SteadyWorkerClock();

// Runs each item at once, before Post returns.
std::unique_ptr<DeviceWorkQueue> MakeInlineWorkQueue();
// Runs the items on a thread of the queue's own, started by the first Post; the thread
// waits without waking while there is nothing to do. An item posted when the thread cannot
// be started goes unrun.
std::unique_ptr<DeviceWorkQueue> MakeThreadWorkQueue(ThreadStarter start = StartWorkThread);

class DeviceWorkPool {
 public:
  explicit DeviceWorkPool(size_t max_workers, ThreadStarter start = StartWorkThread,
                          WorkerClock& clock = SteadyWorkerClock());
  DeviceWorkPool(const DeviceWorkPool&) = delete;
  DeviceWorkPool& operator=(const DeviceWorkPool&) = delete;
  // Ends the workers and waits for them to return; every queue is stopped before.
  ~DeviceWorkPool();

  // A queue whose items run on the pool's workers; Post, Stop and StopThen as above.
  std::unique_ptr<DeviceWorkQueue> MakeQueue();
  // Runs work once on one of the workers, in no order with anything else posted (a device's
  // end). Any thread. Work that no worker could be started for waits for one: it runs once a
  // later Post, a queue's post or RetryStart starts one, never on the poster's thread.
  void Post(std::function<void()> work);
  // Tries again to start a worker for work that waits without one; nothing when none waits.
  // Any thread.
  void RetryStart();
  // The workers started so far (never more than max_workers at once).
  size_t WorkerCount() const;
  // The workers there are now, busy or idle.
  size_t LiveWorkerCount() const;

  class Core;

 private:
  std::unique_ptr<Core> core_;
};

// The workers devices end on (QNNetDevice::End): a few threads that every device's end
// shares, made on first use and kept to the end of the process (a device may still be
// ending when the agent's objects go). Its threads are started by the starter given to
// UseDeviceEndPoolStarter before that first use (the agent's Win32 side gives its own when
// it registers the device kinds), else by StartWorkThread.
inline constexpr size_t kDeviceEndWorkers = 4;
DeviceWorkPool& DeviceEndPool();
void UseDeviceEndPoolStarter(ThreadStarter start);

}  // namespace zp
