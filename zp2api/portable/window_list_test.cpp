/*
 * Drives WindowList through a fake notifier whose live set decides which ids are windows and which
 * records each post. It checks registration return codes, that posting skips gone windows without
 * dropping them, and the queue's coalescing and reversed flush.
 */
#include "zp2api/portable/window_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "contracts/portable/client_records.h"
#include "zp2api/tests/fake_window_notifier.h"

namespace zp {
namespace {

TEST(WindowList, RegistrationRefusesNonWindowsAndDuplicates) {
  FakeWindowNotifier windows;
  windows.live = {1, 2};
  WindowList list;
  EXPECT_EQ(list.Add(windows, 9), 0);
  EXPECT_EQ(list.Add(windows, 1), 1);
  EXPECT_EQ(list.Add(windows, 1), kWindowAlreadyRegistered);
  EXPECT_EQ(list.Add(windows, 2), 1);
  EXPECT_EQ(list.Windows(), (std::vector<WindowId>{1, 2}));
  EXPECT_EQ(list.Remove(9), kWindowNotRegistered);
  EXPECT_EQ(list.Remove(1), 0);
  EXPECT_EQ(list.Windows(), (std::vector<WindowId>{2}));
}

TEST(WindowList, PostSkipsWindowsThatHaveGoneButKeepsThem) {
  FakeWindowNotifier windows;
  windows.live = {1, 2, 3};
  WindowList list;
  list.Post(windows, ZXN_STATUS_CHANGED, "P", 7);  // none registered: nothing
  EXPECT_TRUE(windows.posts.empty());
  for (WindowId w : {1, 2, 3}) list.Add(windows, w);
  windows.live.erase(2);
  list.Post(windows, ZXN_STATUS_CHANGED, "P", 7);
  // Window 2 is no longer live, so it gets nothing, yet it stays registered.
  EXPECT_EQ(windows.posts, (std::vector<Posted>{{1, ZXN_STATUS_CHANGED, "P", 7}, {3, ZXN_STATUS_CHANGED, "P", 7}}));
  EXPECT_TRUE(list.Contains(2));
}

TEST(WindowList, QueuedNoticesCoalescePerMessageAndPrinterAndFlushLastFirst) {
  FakeWindowNotifier windows;
  windows.live = {1};
  WindowList list;
  list.Add(windows, 1);
  list.Queue(ZXN_PRINTER_ADDED, "A", 0);
  list.Queue(ZXN_PRINTER_ADDED, "B", 0);
  list.Queue(ZXN_STATUS_CHANGED, "A", 1);
  list.Queue(ZXN_PRINTER_ADDED, "a", 5);  // the same printer as "A": replaces the first entry in place
  EXPECT_EQ(list.QueuedCount(), 3u);
  list.Flush(windows);
  // After coalescing the queue holds ADDED "a", ADDED "B", STATUS "A" in that order, and the flush
  // posts it backwards.
  EXPECT_EQ(windows.posts, (std::vector<Posted>{
                               {1, ZXN_STATUS_CHANGED, "A", 1}, {1, ZXN_PRINTER_ADDED, "B", 0}, {1, ZXN_PRINTER_ADDED, "a", 5}}));
  EXPECT_EQ(list.QueuedCount(), 0u);
  windows.posts.clear();
  // A second flush of the emptied queue posts nothing.
  list.Flush(windows);
  EXPECT_TRUE(windows.posts.empty());
}

}  // namespace
}  // namespace zp
