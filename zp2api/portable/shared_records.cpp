/*
 * Reads and copies the NUL-terminated texts of fixed-size record fields. The length is always
 * bounded by the field size, and a copy is also bounded by the output size.
 */
#include "zp2api/portable/shared_records.h"

#include <cstring>

namespace zp {

size_t FieldTextLength(const char* field, size_t size) {
  if (size == 0) return 0;
  // Only size - 1 bytes are searched. A 4-byte field holding "abcd" with no NUL therefore gives
  // length 3. A size of 0 gives 0.
  const void* nul = std::memchr(field, 0, size - 1);
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size - 1;
}

size_t CopyFieldText(char* out, size_t out_size, const char* field, size_t field_size) {
  if (out_size == 0) return 0;
  size_t length = FieldTextLength(field, field_size);
  // Keeps one byte for the NUL. An output of 4 bytes gets at most 3 text bytes.
  if (length > out_size - 1) length = out_size - 1;
  std::memcpy(out, field, length);
  out[length] = '\0';
  return length;
}

}  // namespace zp
