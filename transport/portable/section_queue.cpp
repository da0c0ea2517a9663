#include "transport/portable/section_queue.h"

#include <cstring>

#include "contracts/portable/property_codec.h"

namespace zp {
namespace {

uint32_t Used(const uint8_t* view) { return LoadLe32(view + 8); }
uint32_t Count(const uint8_t* view) { return LoadLe32(view + 12); }

// Checks the queue, resetting it when it is corrupt.
void Repair(uint8_t* view) {
  if (!IsSectionQueueValid(view)) ResetSectionQueue(view);
}

}  // namespace

void InitSectionQueue(uint8_t* view) {
  StoreLe32(view, kSectionMagic);
  StoreLe32(view + 4, kSectionSize);
  ResetSectionQueue(view);
}

void MarkSectionClosed(uint8_t* view) { StoreLe32(view, kSectionClosedMagic); }

bool IsSectionClosed(const uint8_t* view) { return LoadLe32(view) == kSectionClosedMagic; }

void ResetSectionQueue(uint8_t* view) {
  StoreLe32(view, kSectionMagic);
  StoreLe32(view + 4, kSectionSize);
  StoreLe32(view + 8, kSectionHeaderSize);
  StoreLe32(view + 12, 0);
}

bool IsSectionQueueValid(const uint8_t* view) {
  if (LoadLe32(view) != kSectionMagic || LoadLe32(view + 4) != kSectionSize) return false;
  const uint32_t used = Used(view);
  const uint32_t count = Count(view);
  if (used < kSectionHeaderSize || used > kSectionSize) return false;
  uint32_t at = kSectionHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (used - at < 4) return false;
    const uint32_t length = LoadLe32(view + at);
    if (length <= kQueuedRecordOverhead || length > used - at) return false;
    at += length;
  }
  return at == used;
}

bool AppendToSectionQueue(uint8_t* view, const PTAddress& sender, const uint8_t* frame,
                          uint32_t length) {
  Repair(view);
  const uint32_t used = Used(view);
  if (length == 0 || length > kSectionMaxFrame ||
      kSectionSize - used < length + kQueuedRecordOverhead)
    return false;
  uint8_t* record = view + used;
  StoreLe32(record, length + kQueuedRecordOverhead);
  std::memcpy(record + 4, sender.computer, sizeof(sender.computer));
  StoreLe32(record + 20, sender.id);
  std::memcpy(record + kQueuedRecordOverhead, frame, length);
  StoreLe32(view + 8, used + length + kQueuedRecordOverhead);
  StoreLe32(view + 12, Count(view) + 1);
  return true;
}

void PeekSectionQueue(uint8_t* view, uint32_t* count, uint32_t* next_size) {
  Repair(view);
  *count = Count(view);
  *next_size = *count ? LoadLe32(view + kSectionHeaderSize) - kQueuedRecordOverhead : 0;
}

int32_t ReadSectionQueue(uint8_t* view, uint8_t* buffer, uint32_t length, PTAddress* sender) {
  Repair(view);
  const uint32_t count = Count(view);
  if (count == 0) return 0;
  const uint32_t record = LoadLe32(view + kSectionHeaderSize);
  const uint32_t frame = record - kQueuedRecordOverhead;
  if (length < frame) return -122;
  std::memcpy(sender->computer, view + kSectionHeaderSize + 4, sizeof(sender->computer));
  sender->computer[sizeof(sender->computer) - 1] = '\0';
  sender->id = LoadLe32(view + kSectionHeaderSize + 20);
  std::memcpy(buffer, view + kSectionHeaderSize + kQueuedRecordOverhead, frame);
  const uint32_t used = Used(view);
  std::memmove(view + kSectionHeaderSize, view + kSectionHeaderSize + record,
               used - kSectionHeaderSize - record);
  StoreLe32(view + 8, used - record);
  StoreLe32(view + 12, count - 1);
  return static_cast<int32_t>(frame);
}

uint32_t TakeSectionQueue(uint8_t* view, uint8_t* queue) {
  uint32_t count = 0, size = 0;
  PeekSectionQueue(view, &count, &size);  // checks the queue, emptying a corrupt one
  if (count > 0) {
    std::memcpy(queue, view, LoadLe32(view + 8));
    ResetSectionQueue(view);
  }
  return count;
}

}  // namespace zp
