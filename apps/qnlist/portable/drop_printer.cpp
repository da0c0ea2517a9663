/*
 * Shares one queue, print function and worker count between DropPrinter and its detached worker
 * threads through a shared_ptr, so a worker outlives its owner safely. Print starts a thread only
 * when the queue's Add asks for one; the worker drains the queue, then lowers the count and
 * signals. Shutdown and the destructor discard waiting documents; Shutdown then waits on the
 * count.
 */
#include "apps/qnlist/portable/drop_printer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "apps/qnlist/portable/drop_queue.h"

namespace zp::qnlist {

struct DropPrinter::Shared {
  DropQueue queue;
  PrintFunction print;
  std::mutex lock;
  std::condition_variable left;
  int workers = 0;  // started and not yet left (under lock)
};

DropPrinter::DropPrinter(PrintFunction print) : shared_(std::make_shared<Shared>()) {
  shared_->print = std::move(print);
}

DropPrinter::~DropPrinter() { shared_->queue.Discard(); }

void DropPrinter::Print(const std::vector<std::string>& documents) {
  // Add returning false means no new worker is needed.
  if (!shared_->queue.Add(documents)) return;
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    // Counted before the thread exists, so Shutdown cannot see zero in between.
    ++shared_->workers;
  }
  try {
    // The worker holds its own share: it may outlive this object.
    std::thread([shared = shared_] { RunWorker(shared); }).detach();
  } catch (const std::system_error&) {
    // No thread: nothing can print what waits.
    shared_->queue.RunWorker([](const std::string&) {});
    std::lock_guard<std::mutex> hold(shared_->lock);
    --shared_->workers;
    shared_->left.notify_all();
  }
}

void DropPrinter::RunWorker(const std::shared_ptr<Shared>& shared) {
  shared->queue.RunWorker(shared->print);
  std::lock_guard<std::mutex> hold(shared->lock);
  --shared->workers;
  shared->left.notify_all();
}

size_t DropPrinter::Waiting() const { return shared_->queue.Waiting(); }

bool DropPrinter::Shutdown(uint32_t wait_ms) {
  shared_->queue.Discard();
  std::unique_lock<std::mutex> hold(shared_->lock);
  // The predicate guards against spurious wakeups; false means a worker was still inside after
  // wait_ms.
  return shared_->left.wait_for(hold, std::chrono::milliseconds(wait_ms),
                                [&] { return shared_->workers == 0; });
}

}  // namespace zp::qnlist
