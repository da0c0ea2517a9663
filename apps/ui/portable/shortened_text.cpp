/*
 * Returns text whole up to limit bytes, else a whole-character prefix of at most keep bytes plus
 * "...".
 */
#include "apps/ui/portable/shortened_text.h"

#include "base/portable/text_routines.h"

namespace zp::ui {

std::string ShortenWithEllipsis(const std::string& text, size_t limit, size_t keep) {
  if (text.size() <= limit) return text;
  return text.substr(0, Cp932FitLength(text.data(), text.size(), keep)) + "...";
}

}  // namespace zp::ui
