// Filling the places of a catalogue frame. Frames come from the plug-in's own string table;
// values (names, the job name, a number) are put in as plain text and never read as a
// format, so a '%' in a job name stays a '%'.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

// Writes frame into out (size bytes, NUL included) with each place "%s" or "%ld" replaced
// by the next of values (count of them; places beyond them become empty). The result is
// cut at a character boundary of code page 932 when it does not fit.
void FillTextPlaces(const char* frame, const char* const* values, size_t count, char* out,
                    size_t size);

// Signed decimal text of value into buffer (at least 12 bytes).
void FormatSignedDecimal(int32_t value, char* buffer);

}  // namespace zp
