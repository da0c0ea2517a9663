/*
 * A mutex-guarded FIFO that owns its requests: Push appends at the back, Pop takes from the front
 * or returns null, and every method takes the same mutex.
 */
#include "agent/portable/request_queue.h"

namespace zp {

void QNRequestQueue::Push(std::unique_ptr<QNAgentRequest> request) {
  std::lock_guard<std::mutex> hold(mutex_);
  requests_.push_back(std::move(request));
}

std::unique_ptr<QNAgentRequest> QNRequestQueue::Pop() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (requests_.empty()) return nullptr;
  std::unique_ptr<QNAgentRequest> request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

void QNRequestQueue::Clear() {
  // The requests are swapped out under the lock and destroyed when `dropped` leaves scope, so
  // request destructors run after the lock is released.
  std::deque<std::unique_ptr<QNAgentRequest>> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    dropped.swap(requests_);
  }
}

size_t QNRequestQueue::Size() {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_.size();
}

}  // namespace zp
