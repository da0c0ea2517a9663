// Character-level text routines shared by the agent and the client libraries, and the
// code page 932 byte classes that every bounded copy of a printer or server name needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

// Code page 932: a lead byte 0x81-0x9F or 0xE0-0xFC followed by a trail byte 0x40-0xFC
// other than 0x7F forms one double-byte character. A trail byte may equal '\\' (0x5C).
inline bool IsCp932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline bool IsCp932TrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Bytes taken by the character at text[0] (1 or 2); a lead byte without a valid trail
// byte after it counts as one byte. length is what remains of the text.
inline size_t Cp932CharLength(const char* text, size_t length) {
  if (length >= 2 && IsCp932LeadByte(static_cast<unsigned char>(text[0])) &&
      IsCp932TrailByte(static_cast<unsigned char>(text[1])))
    return 2;
  return 1;
}

// Longest prefix of text[0..length) of at most max bytes that does not split a
// double-byte character.
size_t Cp932FitLength(const char* text, size_t length, size_t max);

// Copies text into buffer (size bytes, NUL included), cut at a character boundary when it
// does not fit. Returns the number of bytes copied (without the NUL). size 0 writes nothing.
size_t CopyTextCut(char* buffer, size_t size, const char* text);

// Copies characters of source until c or the end of source, then stores c after them and
// ends the copy with a NUL. At most size - 2 characters are copied, so the destination
// (size bytes) always holds the copy, c and the NUL. Returns the number of characters
// copied; with size below 2 nothing is stored and 0 is returned.
size_t CopyUntilChar(char* destination, size_t size, const char* source, char c);

// Characters before the first c or the end of text.
size_t LengthUntilChar(const char* text, char c);

// First c in text, or nullptr; the terminating NUL is never matched.
const char* FindChar(const char* text, char c);

// 0 when a and b are the same pointer or n is 0; -1 when only one is null; else compares up
// to n characters and returns b[i] - a[i] at the first difference (0 when both end together).
int CompareTextN(const char* a, const char* b, size_t n);

// ASCII case-insensitive equality of a[0..a_length) and the NUL-terminated b; double-byte
// characters are compared as they stand.
bool EqualTextIgnoreCase(const char* a, size_t a_length, const char* b);

// The same for two NUL-terminated texts; false when either is null.
bool EqualNamesIgnoreCase(const char* a, const char* b);

}  // namespace zp
