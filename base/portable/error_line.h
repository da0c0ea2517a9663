// The "text (error)" line of an error code, formatted from the system's message text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

// Writes "%s (%d)" (message text without its line end, error) into buffer (size bytes).
// The buffer holds the empty text when there is no message text, when size is below the
// message text's length (as the system returned it, line end included) + 14, or when the
// line would not fit. Returns buffer.
char* FormatErrorLine(const char* system_text, int32_t error, char* buffer, size_t size);

}  // namespace zp
