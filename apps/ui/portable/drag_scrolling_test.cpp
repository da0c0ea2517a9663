/*
 * Checks the scroll arithmetic case by case, then replays one drag through DragScrolling with
 * chosen timestamps.
 */
#include "apps/ui/portable/drag_scrolling.h"

#include <gtest/gtest.h>

namespace zp::ui {
namespace {

TEST(ItemToShowForScroll, FollowsTheVisibleWindowAndStopsAtBothEnds) {
  using R = ScrollRequest;
  struct Case {
    R request;
    int top, page, count, expected;
  } cases[] = {
      {R::kLineUp, 5, 10, 40, 4},      {R::kLineUp, 0, 10, 40, -1},
      {R::kLineDown, 5, 10, 40, 15},   {R::kLineDown, 30, 10, 40, -1},
      {R::kPageUp, 12, 10, 40, 2},     {R::kPageUp, 10, 10, 40, 0},
      {R::kPageUp, 9, 10, 40, -1},     {R::kPageDown, 5, 10, 40, 24},
      {R::kPageDown, 25, 10, 40, 39},  // capped at the last item
      {R::kPageDown, 30, 10, 40, -1},  {R::kTop, 17, 10, 40, 0},
      {R::kBottom, 0, 10, 40, 39},     {R::kTop, 0, 10, 0, -1},
      {R::kBottom, 0, 10, 0, -1},      {R::kLineDown, 0, 10, 10, -1},  // everything visible
  };
  for (const Case& c : cases)
    EXPECT_EQ(ItemToShowForScroll(c.request, c.top, c.page, c.count), c.expected)
        << static_cast<int>(c.request) << " top " << c.top << " count " << c.count;
}

TEST(DragScrolling, ScrollsAfterTheDelayThenEveryIntervalWhileTheCursorStaysInTheBand) {
  // An 11-pixel band, with 50 ms for both the first delay and the repeat interval.
  DragScrolling scrolling(11, 50, 50);
  const int height = 200;
  EXPECT_FALSE(scrolling.Track(100, height, 0));  // middle: never
  EXPECT_FALSE(scrolling.Track(100, height, 500));
  EXPECT_FALSE(scrolling.Track(195, height, 1000));  // enters the bottom band
  EXPECT_FALSE(scrolling.Track(195, height, 1049));
  // y 189 is height minus inset, still the bottom band, so its clock from 1000 has reached the 50
  // ms delay.
  EXPECT_EQ(scrolling.Track(189, height, 1050), ScrollRequest::kLineDown);
  // The scroll at 1050 restarted the clock; 10 ms is short of the interval.
  EXPECT_FALSE(scrolling.Track(195, height, 1060));
  EXPECT_EQ(scrolling.Track(195, height, 1100), ScrollRequest::kLineDown);
  // Into the top band: the delay starts again.
  EXPECT_FALSE(scrolling.Track(10, height, 1110));
  // The band changed at 1110, so 1159 is 49 ms in and 1160 the first scroll.
  EXPECT_FALSE(scrolling.Track(0, height, 1159));
  EXPECT_EQ(scrolling.Track(0, height, 1160), ScrollRequest::kLineUp);
  // Leaving and coming back also waits the delay again.
  EXPECT_FALSE(scrolling.Track(11, height, 1170));
  EXPECT_FALSE(scrolling.Track(3, height, 1180));
  EXPECT_FALSE(scrolling.Track(3, height, 1200));
  // The band was re-entered at 1180; 1230 is the first time 50 ms have passed.
  EXPECT_EQ(scrolling.Track(3, height, 1230), ScrollRequest::kLineUp);
  scrolling.Reset();
  // After Reset the cursor still in the band counts as entering it, so the delay starts again.
  EXPECT_FALSE(scrolling.Track(3, height, 1300));
  // The clock wrapping around 2^32 does not stall the timing.
  DragScrolling wrapping(11, 50, 50);
  EXPECT_FALSE(wrapping.Track(0, height, 0xFFFFFFF0u));
  // 0x30 minus 0xFFFFFFF0 in 32-bit unsigned arithmetic is 0x40, 64 ms, past the 50 ms delay.
  EXPECT_EQ(wrapping.Track(0, height, 0x30), ScrollRequest::kLineUp);
}

}  // namespace
}  // namespace zp::ui
