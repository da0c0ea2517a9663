/*
 * Scroll arithmetic without windows: which item a scroll request brings into view, and when a drag
 * held in an edge band scrolls one line.
 */
#include "apps/ui/portable/drag_scrolling.h"

#include <algorithm>

namespace zp::ui {

int ItemToShowForScroll(ScrollRequest request, int top, int page, int count) {
  switch (request) {
    case ScrollRequest::kLineUp:
      return top >= 1 ? top - 1 : -1;
    case ScrollRequest::kLineDown:
      return top + page < count ? top + page : -1;
    case ScrollRequest::kPageUp:
      return top - page >= 0 ? top - page : -1;
    case ScrollRequest::kPageDown:
      // Page down shows the last item of the next page: top 5, page 10, count 40 gives 5 + 20 - 1
      // = 24, capped at count - 1.
      return top + page < count ? std::min(top + 2 * page - 1, count - 1) : -1;
    case ScrollRequest::kTop:
      return count > 0 ? 0 : -1;
    case ScrollRequest::kBottom:
      return count > 0 ? count - 1 : -1;
  }
  return -1;
}

std::optional<ScrollRequest> DragScrolling::Track(int y, int height, uint32_t now) {
  // With inset 11 and height 200, y 0 to 10 is the top band and y 189 upward the bottom one.
  const int edge = y < inset_ ? -1 : y >= height - inset_ ? 1 : 0;
  if (edge != edge_) {
    edge_ = edge;
    scrolled_ = false;
    since_ = now;
  }
  if (edge_ == 0) return std::nullopt;
  // Unsigned subtraction keeps the elapsed time right when now wraps past 2^32.
  if (now - since_ < (scrolled_ ? interval_ms_ : delay_ms_)) return std::nullopt;
  scrolled_ = true;
  since_ = now;
  return edge_ < 0 ? ScrollRequest::kLineUp : ScrollRequest::kLineDown;
}

}  // namespace zp::ui
