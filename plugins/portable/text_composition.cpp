#include "plugins/portable/text_composition.h"

#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {

namespace {

// Appends text to out[used..size - 1), whole characters only; returns the new length.
size_t AppendCut(char* out, size_t size, size_t used, const char* text, size_t length) {
  const size_t room = size - 1 - used;
  const size_t take = Cp932FitLength(text, length, room);
  std::memcpy(out + used, text, take);
  return used + take;
}

}  // namespace

void FillTextPlaces(const char* frame, const char* const* values, size_t count, char* out,
                    size_t size) {
  if (out == nullptr || size == 0) return;
  size_t used = 0, next = 0;
  const char* p = frame != nullptr ? frame : "";
  while (*p != '\0' && used < size - 1) {
    // '%' is never the trail byte of a double-byte character, so a place is found safely.
    size_t place = 0;
    if (p[0] == '%' && p[1] == 's') place = 2;
    else if (p[0] == '%' && p[1] == 'l' && p[2] == 'd') place = 3;
    if (place != 0) {
      const char* value = next < count && values[next] != nullptr ? values[next] : "";
      ++next;
      used = AppendCut(out, size, used, value, std::strlen(value));
      p += place;
      continue;
    }
    const size_t n = Cp932CharLength(p, std::strlen(p));
    const size_t before = used;
    used = AppendCut(out, size, used, p, n);
    if (used == before) break;  // the character does not fit
    p += n;
  }
  out[used] = '\0';
}

void FormatSignedDecimal(int32_t value, char* buffer) {
  char digits[12];
  size_t n = 0;
  int64_t v = value;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  size_t i = 0;
  if (negative) buffer[i++] = '-';
  while (n > 0) buffer[i++] = digits[--n];
  buffer[i] = '\0';
}

}  // namespace zp
