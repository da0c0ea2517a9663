// Scrolling a list while something is dragged over it. A cursor that stays in the band
// along the top or bottom edge of the list scrolls it one line after a delay, then again
// every interval while it stays there; leaving the band, or entering the other one, starts
// the delay again. Times are milliseconds of a clock the caller supplies.
#pragma once

#include <cstdint>
#include <optional>

namespace zp::ui {

enum class ScrollRequest { kLineUp, kLineDown, kPageUp, kPageDown, kTop, kBottom };

// The item a vertical list brings fully into view for request, given its first visible
// item (top), the items per page and the item count; -1 when it cannot scroll that way.
int ItemToShowForScroll(ScrollRequest request, int top, int page, int count);

class DragScrolling {
 public:
  DragScrolling(int inset, uint32_t delay_ms, uint32_t interval_ms)
      : inset_(inset), delay_ms_(delay_ms), interval_ms_(interval_ms) {}

  // The cursor at y (client coordinates) over a list of height pixels at time now: the
  // line to scroll now, if any.
  std::optional<ScrollRequest> Track(int y, int height, uint32_t now);
  // The drag left the list or ended.
  void Reset() { edge_ = 0; }

 private:
  int inset_;
  uint32_t delay_ms_, interval_ms_;
  int edge_ = 0;  // -1 top band, 1 bottom band, 0 neither
  bool scrolled_ = false;
  uint32_t since_ = 0;
};

}  // namespace zp::ui
