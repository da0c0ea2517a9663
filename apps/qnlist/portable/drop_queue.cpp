/*
 * Keeps the dropped documents and the worker flag under one mutex: Add decides whether a worker
 * must start, and RunWorker drains the queue and clears the flag once the queue is empty.
 */
#include "apps/qnlist/portable/drop_queue.h"

namespace zp::qnlist {

bool DropQueue::Add(const std::vector<std::string>& files) {
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.insert(waiting_.end(), files.begin(), files.end());
  // Once this returns true, the caller must run RunWorker, or no later Add will ever return true
  // again.
  if (files.empty() || worker_running_) return false;
  worker_running_ = true;
  return true;
}

size_t DropQueue::Waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_.size() + (printing_ ? 1 : 0);
}

void DropQueue::Discard() {
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.clear();
}

bool DropQueue::WorkerRunning() const {
  std::lock_guard<std::mutex> hold(lock_);
  return worker_running_;
}

void DropQueue::RunWorker(const std::function<void(const std::string&)>& print) {
  for (;;) {
    std::string document;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // This is cleared each round, so a finished document leaves Waiting's count before the next
      // one is taken.
      printing_ = false;
      if (waiting_.empty()) {
        worker_running_ = false;
        return;
      }
      document = std::move(waiting_.front());
      waiting_.pop_front();
      printing_ = true;
    }
    print(document);
  }
}

}  // namespace zp::qnlist
