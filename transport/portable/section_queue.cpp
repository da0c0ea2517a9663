#include "transport/portable/section_queue.h"

#include <cstring>

#include "base/portable/shared_memory_copy.h"
#include "contracts/portable/property_codec.h"

namespace zp {
namespace {

// A private copy of a section's queue: the header and the records up to "used". Every
// decision of the queue's operations is taken on this copy; the section itself is only
// written, at offsets computed from it.
struct QueueCopy {
  uint8_t bytes[kSectionSize];
  uint32_t used;
  uint32_t count;
  uint32_t FirstRecord() const { return LoadLe32(bytes + kSectionHeaderSize); }
};

// The queue's length from the copy of its header: "used" when magic, size and used are in
// range, else 0 (refused).
size_t QueueLength(const uint8_t* header) {
  if (LoadLe32(header) != kSectionMagic || LoadLe32(header + 4) != kSectionSize) return 0;
  const uint32_t used = LoadLe32(header + 8);
  return used >= kSectionHeaderSize && used <= kSectionSize ? used : 0;
}

// True when count records, each longer than its overhead, fill the queue up to used.
bool RecordsAddUp(const uint8_t* bytes, uint32_t used, uint32_t count) {
  uint32_t at = kSectionHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (used - at < 4) return false;
    const uint32_t length = LoadLe32(bytes + at);
    if (length <= kQueuedRecordOverhead || length > used - at) return false;
    at += length;
  }
  return at == used;
}

// Copies the section's queue once; false when the copy does not add up.
bool CopyQueue(const uint8_t* view, QueueCopy* q) {
  const size_t used = CopySharedRecord(view, kSectionSize, kSectionHeaderSize, QueueLength,
                                       q->bytes, sizeof q->bytes);
  if (used == 0) return false;
  q->used = static_cast<uint32_t>(used);
  q->count = LoadLe32(q->bytes + 12);
  return RecordsAddUp(q->bytes, q->used, q->count);
}

// Copies the section's queue; one that does not add up is emptied, in the section and in
// the copy.
void CopyOrReset(uint8_t* view, QueueCopy* q) {
  if (CopyQueue(view, q)) return;
  ResetSectionQueue(view);
  ResetSectionQueue(q->bytes);
  q->used = kSectionHeaderSize;
  q->count = 0;
}

}  // namespace

void InitSectionQueue(uint8_t* view) {
  StoreLe32(view, kSectionMagic);
  StoreLe32(view + 4, kSectionSize);
  ResetSectionQueue(view);
}

void MarkSectionClosed(uint8_t* view) { StoreLe32(view, kSectionClosedMagic); }

bool IsSectionClosed(const uint8_t* view) {
  uint8_t magic[4];
  CopyFromShared(magic, view, sizeof magic);
  return LoadLe32(magic) == kSectionClosedMagic;
}

void ResetSectionQueue(uint8_t* view) {
  StoreLe32(view, kSectionMagic);
  StoreLe32(view + 4, kSectionSize);
  StoreLe32(view + 8, kSectionHeaderSize);
  StoreLe32(view + 12, 0);
}

bool IsSectionQueueValid(const uint8_t* view) {
  QueueCopy q;
  return CopyQueue(view, &q);
}

bool AppendToSectionQueue(uint8_t* view, const PTAddress& sender, const uint8_t* frame,
                          uint32_t length) {
  QueueCopy q;
  CopyOrReset(view, &q);
  if (length == 0 || length > kSectionMaxFrame ||
      kSectionSize - q.used < length + kQueuedRecordOverhead)
    return false;
  uint8_t* record = view + q.used;
  StoreLe32(record, length + kQueuedRecordOverhead);
  std::memcpy(record + 4, sender.computer, sizeof(sender.computer));
  StoreLe32(record + 20, sender.id);
  std::memcpy(record + kQueuedRecordOverhead, frame, length);
  StoreLe32(view + 8, q.used + length + kQueuedRecordOverhead);
  StoreLe32(view + 12, q.count + 1);
  return true;
}

void PeekSectionQueue(uint8_t* view, uint32_t* count, uint32_t* next_size) {
  QueueCopy q;
  CopyOrReset(view, &q);
  *count = q.count;
  *next_size = q.count ? q.FirstRecord() - kQueuedRecordOverhead : 0;
}

int32_t ReadSectionQueue(uint8_t* view, uint8_t* buffer, uint32_t length, PTAddress* sender) {
  QueueCopy q;
  CopyOrReset(view, &q);
  if (q.count == 0) return 0;
  const uint32_t record = q.FirstRecord();
  const uint32_t frame = record - kQueuedRecordOverhead;
  if (length < frame) return -122;
  const uint8_t* first = q.bytes + kSectionHeaderSize;
  std::memcpy(sender->computer, first + 4, sizeof(sender->computer));
  sender->computer[sizeof(sender->computer) - 1] = '\0';
  sender->id = LoadLe32(first + 20);
  std::memcpy(buffer, first + kQueuedRecordOverhead, frame);
  // The records after the first move to the front of the section.
  std::memcpy(view + kSectionHeaderSize, first + record, q.used - kSectionHeaderSize - record);
  StoreLe32(view + 8, q.used - record);
  StoreLe32(view + 12, q.count - 1);
  return static_cast<int32_t>(frame);
}

uint32_t TakeSectionQueue(uint8_t* view, uint8_t* queue) {
  QueueCopy q;
  CopyOrReset(view, &q);
  if (q.count == 0) return 0;
  std::memcpy(queue, q.bytes, q.used);
  ResetSectionQueue(view);
  return q.count;
}

}  // namespace zp
