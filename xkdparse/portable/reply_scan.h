// The scans the job-language reply rules are made of. Each takes a section's text (a view
// whose end bounds every scan) and a position in it; none reads outside the view, and
// values and quoted texts also stop at the end of their line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zp {

inline constexpr size_t kReplyTextLimit = 255;  // longest text the parser emits

// True when keyword stands at text[pos].
inline bool KeywordAt(std::string_view text, size_t pos, std::string_view keyword) {
  return pos <= text.size() && text.substr(pos).starts_with(keyword);
}

// The value of a line: behind the first "=", line feed or tab at or after pos, up to the
// next carriage return, tab, space (unless spaces_end is false) or line end, at most 255
// characters, double quotes left out. Empty when nothing introduces a value.
std::string ReplyValue(std::string_view text, size_t pos, bool spaces_end = true);

// The text between the first double quote at or after pos and the next one (or the line
// end), at most 255 characters. found (when given) tells whether an opening quote was seen.
std::string ReplyQuoted(std::string_view text, size_t pos, bool* found = nullptr);

// An optional "-" and the decimal digits after it, wrapping to 32 bits; no digits give 0.
uint32_t ReplyNumber(std::string_view value);

// The characters from pos up to the first carriage return, line feed, form feed or
// stop character, at most 255.
std::string ReplyLineText(std::string_view text, size_t pos, char stop = '\r');

}  // namespace zp
