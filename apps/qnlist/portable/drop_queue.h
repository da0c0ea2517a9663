// The documents dropped on the printer list wait here, oldest first, until one worker
// hands them one after another to the shell's print verb. A drop while the worker runs
// only extends the queue; the worker ends when it finds the queue empty, and the next
// drop starts a new one. Closing the list discards what waits: the document being handed
// over finishes, nothing after it starts, and no thread is killed.
//
// Threads: Add, Waiting and Discard run on the user-interface thread, RunWorker on the
// worker; everything they share is guarded by one lock, which is never held while a
// document prints.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zp::qnlist {

class DropQueue {
 public:
  // Appends files in drop order. True when the caller must start a worker (files were
  // queued and none runs); the queue then counts the worker as running.
  bool Add(const std::vector<std::string>& files);

  // Documents not yet handed over completely, the one being printed included.
  size_t Waiting() const;

  // Drops every document that has not started.
  void Discard();

  // The worker's body: prints the oldest document until the queue is empty, then marks
  // the worker ended.
  void RunWorker(const std::function<void(const std::string&)>& print);

  bool WorkerRunning() const;

 private:
  mutable std::mutex lock_;
  std::deque<std::string> waiting_;
  bool printing_ = false;
  bool worker_running_ = false;
};

}  // namespace zp::qnlist
