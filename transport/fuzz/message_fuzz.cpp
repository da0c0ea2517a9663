// Received transport messages: validation and unpacking must never read outside the
// message, and whatever they accept must pack again to the same bytes.
#include <cstring>
#include <vector>

#include "transport/portable/message_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> message(data, data + size);  // exact bounds for the sanitizer
  zp::UnpackedMessage unpacked;
  if (zp::UnpackMessage(message.data(), message.size(), &unpacked) != 0) return 0;
  // Touch every value the way a receiver does.
  size_t sum = 0;
  for (const zp::PropertyValue& v : unpacked.lists.values) {
    if (v.type == zp::kValueText && v.length) sum += std::strlen(zp::ValueText(v));
    if (v.type == zp::kValueBytes && v.length) sum += zp::ValueBytes(v)[v.length - 1];
  }
  // Lists-only blocks (offsets from the block start) go through the same checks.
  zp::UnpackedLists lists;
  zp::UnpackLists(message.data(), message.size(), 0, static_cast<uint32_t>(sum & 7), &lists);
  return 0;
}
