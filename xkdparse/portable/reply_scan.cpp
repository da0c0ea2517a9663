/*
 * Small scanners over one section's text, each bounded by the view's end and by 255 characters.
 */
#include "xkdparse/portable/reply_scan.h"

namespace zp {
namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\f'; }

}  // namespace

std::string ReplyValue(std::string_view text, size_t pos, bool spaces_end) {
  size_t i = pos;
  while (i < text.size() && text[i] != '=' && text[i] != '\n' && text[i] != '\t') ++i;
  std::string value;
  // When nothing introduces a value, i already equals the size, so ++i passes the end and the
  // value stays empty.
  for (++i; i < text.size() && value.size() < kReplyTextLimit; ++i) {
    const char c = text[i];
    if (IsLineEnd(c) || c == '\t' || (spaces_end && c == ' ')) break;
    if (c != '"') value.push_back(c);
  }
  return value;
}

std::string ReplyQuoted(std::string_view text, size_t pos, bool* found) {
  // A pos at or past the end reports found as false without calling find.
  size_t i = pos < text.size() ? text.find('"', pos) : std::string_view::npos;
  if (found != nullptr) *found = i != std::string_view::npos;
  std::string quoted;
  if (i == std::string_view::npos) return quoted;
  for (++i; i < text.size() && quoted.size() < kReplyTextLimit; ++i) {
    const char c = text[i];
    if (c == '"' || IsLineEnd(c)) break;
    quoted.push_back(c);
  }
  return quoted;
}

uint32_t ReplyNumber(std::string_view value) {
  size_t i = 0;
  const bool negative = !value.empty() && value[0] == '-';
  if (negative) ++i;
  uint32_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    n = n * 10u + static_cast<uint32_t>(value[i] - '0');
  // "-5" gives 0u - 5 = 4294967291 by unsigned wrap.
  return negative ? 0u - n : n;
}

std::string ReplyLineText(std::string_view text, size_t pos, char stop) {
  std::string line;
  for (size_t i = pos; i < text.size() && line.size() < kReplyTextLimit; ++i) {
    if (IsLineEnd(text[i]) || text[i] == stop) break;
    line.push_back(text[i]);
  }
  return line;
}

}  // namespace zp
