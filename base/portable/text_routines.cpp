/*
 * Bounded copies, searches and comparisons over NUL-terminated and length-bounded text. The
 * routines where a split byte would matter, the fitting length and the case-insensitive equality,
 * step through double-byte code page 932 characters.
 */
#include "base/portable/text_routines.h"

#include <cstring>

namespace zp {

size_t Cp932FitLength(const char* text, size_t length, size_t max) {
  size_t i = 0;
  while (i < length) {
    size_t n = Cp932CharLength(text + i, length - i);
    // The loop stops before a character that would cross max. For example, "a" then 0x82 0xA0 with
    // max 2 gives 1, since 1 + 2 > 2.
    if (i + n > max) break;
    i += n;
  }
  return i;
}

size_t CopyTextCut(char* buffer, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t length = text ? std::strlen(text) : 0;
  // size - 1 keeps a byte for the NUL. A null text copies nothing and stores only the NUL.
  size_t n = Cp932FitLength(text ? text : "", length, size - 1);
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return n;
}

size_t CopyUntilChar(char* destination, size_t size, const char* source, char c) {
  if (destination == nullptr || size < 2) return 0;
  size_t count = 0;
  while (source && source[count] != '\0' && source[count] != c && count < size - 2) {
    destination[count] = source[count];
    ++count;
  }
  destination[count] = c;
  // When c is '\0', the stored c is itself the terminator, so no second NUL is written.
  if (c != '\0') destination[count + 1] = '\0';
  return count;
}

size_t LengthUntilChar(const char* text, char c) {
  size_t n = 0;
  while (text && text[n] != '\0' && text[n] != c) ++n;
  return n;
}

const char* FindChar(const char* text, char c) {
  if (text == nullptr || c == '\0') return nullptr;
  for (; *text != '\0'; ++text)
    if (*text == c) return text;
  return nullptr;
}

int CompareTextN(const char* a, const char* b, size_t n) {
  if (a == b || n == 0) return 0;
  if (a == nullptr || b == nullptr) return -1;
  for (size_t i = 0; i < n; ++i) {
    // For example, "ab" against "ac" returns 'c' - 'b', which is 1.
    if (a[i] != b[i]) return b[i] - a[i];
    // Here the bytes are equal, so a NUL means both texts ended together.
    if (a[i] == '\0') return 0;
  }
  return 0;
}

bool EqualTextIgnoreCase(const char* a, size_t a_length, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  size_t i = 0;
  while (i < a_length) {
    // Checking b first stops when b is shorter than a, without reading past b's NUL.
    if (b[i] == '\0') return false;
    size_t n = Cp932CharLength(a + i, a_length - i);
    // A trail byte may be a letter (0x82 0x61), so folding it would make two different characters
    // compare equal. Both bytes must match as they stand.
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else {
      unsigned char x = static_cast<unsigned char>(a[i]);
      unsigned char y = static_cast<unsigned char>(b[i]);
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
      if (x != y) return false;
    }
    i += n;
  }
  // b must end where a does, so "LPT1" against "LPT10" fails here.
  return b[i] == '\0';
}

bool EqualNamesIgnoreCase(const char* a, const char* b) {
  // A null a stops here, and a null b is refused inside EqualTextIgnoreCase.
  return a != nullptr && EqualTextIgnoreCase(a, std::strlen(a), b);
}

}  // namespace zp
