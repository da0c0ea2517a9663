/*
 * Drives DropQueue on a real thread with a printer that blocks inside each document, checking drop
 * order, extension by later drops, and Discard stopping after the current document. HeldPrinter
 * lets one document finish per Release: each call waits until releases outnumber finished
 * documents.
 */
#include "apps/qnlist/portable/drop_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zp::qnlist {
namespace {

// A print that holds each document until the test lets it go; every wait is bounded.
class HeldPrinter {
 public:
  void operator()(const std::string& document) {
    std::unique_lock<std::mutex> hold(lock_);
    started_.push_back(document);
    changed_.notify_all();
    // Releases made ahead of time accumulate, so three Release calls let three documents through
    // even if made before they start; after a minute the call goes on regardless.
    changed_.wait_for(hold, std::chrono::minutes(1), [&] { return released_ > finished_; });
    ++finished_;
  }
  bool WaitStarted(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::minutes(1),
                             [&] { return started_.size() >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    ++released_;
    changed_.notify_all();
  }
  std::vector<std::string> Started() {
    std::lock_guard<std::mutex> hold(lock_);
    return started_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  int released_ = 0, finished_ = 0;
};

TEST(DropQueue, PrintsInDropOrderWithOneWorkerThatLaterDropsExtend) {
  DropQueue queue;
  HeldPrinter printer;
  ASSERT_TRUE(queue.Add({"a.txt", "b.txt"}));
  // std::ref is needed because std::function needs a copyable target, and HeldPrinter holds a
  // mutex.
  std::thread worker([&] { queue.RunWorker(std::ref(printer)); });
  ASSERT_TRUE(printer.WaitStarted(1));
  EXPECT_EQ(queue.Waiting(), 2u);
  EXPECT_FALSE(queue.Add({"c.txt"}));  // the running worker takes it too
  EXPECT_EQ(queue.Waiting(), 3u);
  for (int i = 0; i < 3; ++i) printer.Release();
  worker.join();
  EXPECT_EQ(printer.Started(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(queue.Waiting(), 0u);
  EXPECT_FALSE(queue.WorkerRunning());
  // The worker has ended: the next drop needs a new one.
  EXPECT_FALSE(queue.Add({}));
  // The empty drop returned false even with no worker running; a drop with a file starts a new
  // one.
  EXPECT_TRUE(queue.Add({"d.txt"}));
}

TEST(DropQueue, DiscardLetsTheCurrentDocumentFinishAndStartsNothingAfterIt) {
  DropQueue queue;
  HeldPrinter printer;
  ASSERT_TRUE(queue.Add({"a.txt", "b.txt", "c.txt"}));
  std::thread worker([&] { queue.RunWorker(std::ref(printer)); });
  ASSERT_TRUE(printer.WaitStarted(1));
  queue.Discard();
  EXPECT_EQ(queue.Waiting(), 1u);  // the one being handed over
  printer.Release();
  worker.join();
  // b.txt and c.txt were cleared by Discard while a.txt printed, so they never start.
  EXPECT_EQ(printer.Started(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(queue.Waiting(), 0u);
  EXPECT_FALSE(queue.WorkerRunning());
}

}  // namespace
}  // namespace zp::qnlist
