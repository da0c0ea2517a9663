// Display texts cut to a byte budget for the fixed-width fields of the windows. Code page
// 932 texts are cut at a character boundary, never inside a double-byte character.
#pragma once

#include <string>

namespace zp::ui {

// text unchanged when it is at most limit bytes long; otherwise its first keep bytes (fewer
// when a double-byte character would be split) followed by "...".
std::string ShortenWithEllipsis(const std::string& text, size_t limit, size_t keep);

}  // namespace zp::ui
