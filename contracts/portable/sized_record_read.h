// The client API's two-call reading (the size first, then the record into a block of that
// size) of records that the manager engine keeps changing: a printer's record grows when
// the engine fills in its port, options or status between the two calls, and the second
// call then refuses the block as too small. Such a read starts again with the new size
// instead of treating the record as unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "contracts/portable/client_records.h"

namespace zp {

// Reads in all, first one included.
inline constexpr int kSizedReadTries = 4;

// call(block, size, &needed) is the ZX function (block null and size 0 ask the size);
// allocate(size) gives a zero-filled block (null: no memory) and release(block) frees it.
// Returns the filled block, or null when the record cannot be read: the size call gives
// less than minimum bytes, a call fails otherwise than with kZxBufferTooSmall, memory runs
// out, or the record is still growing after kSizedReadTries reads. No block is kept but the
// one returned.
template <typename Call, typename Allocate, typename Release>
void* ReadSizedRecord(Call&& call, size_t minimum, Allocate&& allocate, Release&& release) {
  uint32_t needed = 0;
  call(nullptr, 0, &needed);
  for (int tries = 0; tries < kSizedReadTries; ++tries) {
    if (needed < minimum || needed == 0) return nullptr;
    void* block = allocate(static_cast<size_t>(needed));
    if (block == nullptr) return nullptr;
    const uint32_t size = needed;
    const int result = call(block, size, &needed);
    if (result >= 0) return block;
    release(block);
    // Grown since it was sized: read again at the size it has now.
    if (result != kZxBufferTooSmall || needed <= size) return nullptr;
  }
  return nullptr;
}

// The same read into buffer, which then holds the record (and is empty when it cannot be
// read).
template <typename Call>
bool ReadSizedRecordInto(Call&& call, size_t minimum, std::vector<uint8_t>* buffer) {
  return ReadSizedRecord(
             call, minimum,
             [&](size_t size) -> void* {
               buffer->assign(size, 0);
               return buffer->data();
             },
             [&](void*) { buffer->clear(); }) != nullptr;
}

// The same read of a list of records (ZX_EnumJobs, ZX_EnumPrinters), where a size call
// that succeeds with 0 bytes is an empty list, not a list that cannot be read. True with
// buffer holding the records (empty for an empty list); false when the list cannot be read.
template <typename Call>
bool ReadSizedListInto(Call&& call, std::vector<uint8_t>* buffer) {
  bool empty = false;
  if (ReadSizedRecordInto(
          [&](void* block, uint32_t size, uint32_t* needed) {
            const int result = call(block, size, needed);
            if (block == nullptr) empty = result >= 0 && *needed == 0;
            return result;
          },
          0, buffer))
    return true;
  buffer->clear();
  return empty;
}

}  // namespace zp
