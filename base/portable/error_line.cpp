/*
 * Formats a system message and an error number as one "text (error)" line, and leaves the empty
 * text for any input or size it refuses.
 */
#include "base/portable/error_line.h"

#include <cstdio>
#include <cstring>

namespace zp {

char* FormatErrorLine(const char* system_text, int32_t error, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = '\0';
  if (system_text == nullptr) return buffer;
  const size_t raw_length = std::strlen(system_text);
  if (raw_length == 0 || size < raw_length + 14) return buffer;
  // Cut the line end (at most two characters, and only line-end characters).
  size_t length = raw_length;
  // For example, "Access is denied.\r\n" loses both characters, while a text ending in three '\n'
  // keeps one.
  for (int i = 0; i < 2 && length > 0 &&
                  (system_text[length - 1] == '\n' || system_text[length - 1] == '\r');
       ++i)
    --length;
  int n = std::snprintf(buffer, size, "%.*s (%d)", static_cast<int>(length), system_text,
                        static_cast<int>(error));
  // snprintf returns the length it wanted, so a line that does not fit is dropped whole instead of
  // shown cut.
  if (n < 0 || static_cast<size_t>(n) >= size) buffer[0] = '\0';
  return buffer;
}

}  // namespace zp
