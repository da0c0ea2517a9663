// DeviceWorkQueue: where a device does the slow part of its work with a printer (binding,
// registering for events, the reads of a subscribe or a poll, which wait for the printer's
// answers), so that the agent window's thread hands the work over and goes on answering
// other requests. Work runs one item at a time, in the order posted.
//
// Threads: Post and Stop are called on the agent window's thread; the work runs on the
// queue's own thread (MakeThreadWorkQueue), or at once on the poster's thread
// (MakeInlineWorkQueue). A posted item is owned by the queue until it has run or been
// dropped. Stop drops what has not started, waits for the item that runs, and makes later
// posts do nothing; the owner calls it before anything the work uses goes away.
#pragma once

#include <functional>
#include <memory>

namespace zp {

class DeviceWorkQueue {
 public:
  virtual ~DeviceWorkQueue() = default;
  virtual void Post(std::function<void()> work) = 0;
  virtual void Stop() = 0;
};

// Runs each item at once, before Post returns.
std::unique_ptr<DeviceWorkQueue> MakeInlineWorkQueue();
// Runs the items on a thread of the queue's own, started by the first Post; the thread
// waits without waking while there is nothing to do.
std::unique_ptr<DeviceWorkQueue> MakeThreadWorkQueue();

}  // namespace zp
