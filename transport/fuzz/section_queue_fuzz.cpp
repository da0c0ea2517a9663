// A shared-memory section written by any process: peeking, reading and appending must stay
// inside the section whatever its header and records say.
#include <cstring>
#include <vector>

#include "transport/portable/section_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> view(zp::kSectionSize);
  std::memcpy(view.data(), data, size < view.size() ? size : view.size());
  std::vector<uint8_t> buffer(zp::kSectionSize);
  zp::PTAddress sender{};
  for (int i = 0; i < 4; ++i) {
    uint32_t count = 0, next = 0;
    zp::PeekSectionQueue(view.data(), &count, &next);
    if (next > zp::kSectionMaxFrame) __builtin_trap();
    zp::ReadSectionQueue(view.data(), buffer.data(), static_cast<uint32_t>(buffer.size()), &sender);
  }
  const uint8_t frame[32] = {2, 0, 3};
  zp::AppendToSectionQueue(view.data(), sender, frame, sizeof(frame));
  if (!zp::IsSectionQueueValid(view.data())) __builtin_trap();
  return 0;
}
