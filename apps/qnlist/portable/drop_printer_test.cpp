#include "apps/qnlist/portable/drop_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zp::qnlist {
namespace {

using std::chrono::minutes;

// A print that holds each document until the test lets it go; every wait is bounded.
class HeldPrint {
 public:
  void Print(const std::string& document) {
    std::unique_lock<std::mutex> hold(lock_);
    started_.push_back(document);
    changed_.notify_all();
    changed_.wait_for(hold, minutes(1), [&] { return released_ > finished_; });
    ++finished_;
  }
  bool WaitStarted(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, minutes(1), [&] { return started_.size() >= count; });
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

// Opens when the last copy of the print function is gone, that is when no worker can
// touch what the DropPrinter shared with it any more.
struct Gone {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock);
    return opened.wait_for(hold, minutes(1), [&] { return open; });
  }
};

DropPrinter::PrintFunction PrintThrough(std::shared_ptr<HeldPrint> print,
                                        std::shared_ptr<Gone> gone) {
  std::shared_ptr<int> token(new int(0), [gone](int* p) {
    delete p;
    std::lock_guard<std::mutex> hold(gone->lock);
    gone->open = true;
    gone->opened.notify_all();
  });
  return [print, token](const std::string& document) { print->Print(document); };
}

TEST(DropPrinter, PrintsInDropOrderAndShutdownWaitsForTheWorkerToLeave) {
  auto print = std::make_shared<HeldPrint>();
  DropPrinter drops(PrintThrough(print, std::make_shared<Gone>()));
  drops.Print({"a.txt", "b.txt"});
  ASSERT_TRUE(print->WaitStarted(1));
  drops.Print({"c.txt"});  // the running worker takes it too
  EXPECT_EQ(drops.Waiting(), 3u);
  for (int i = 0; i < 3; ++i) print->Release();
  ASSERT_TRUE(print->WaitStarted(3));
  EXPECT_TRUE(drops.Shutdown(10000));
  EXPECT_EQ(print->Started(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(drops.Waiting(), 0u);
}

// The list closes while the worker is inside the shell's print call (a DDE conversation
// that does not end): the close waits a bounded time and goes; the worker finishes its
// document later, reads the queue it shares and prints nothing after it.
TEST(DropPrinter, AWorkerStillPrintingWhenTheListClosesLeavesSafely) {
  auto print = std::make_shared<HeldPrint>();
  auto gone = std::make_shared<Gone>();
  {
    DropPrinter drops(PrintThrough(print, gone));
    drops.Print({"a.txt", "b.txt"});
    ASSERT_TRUE(print->WaitStarted(1));
    EXPECT_FALSE(drops.Shutdown(0));
  }
  print->Release();
  ASSERT_TRUE(gone->Wait());
  EXPECT_EQ(print->Started(), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace zp::qnlist
