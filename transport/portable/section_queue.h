// The message queue inside a shared-memory channel's section: a 16-byte header (magic
// 18825, size 8192, used, count) followed by queued messages, oldest first, each
// {u32 length = frame + 24, sender address (20 bytes), frame}. Every other process on the
// computer may write to the section at any moment, mutex or not, so each operation copies
// the queue once into private memory (base/portable/shared_memory_copy.h), checks the whole
// header and every record length in the copy and decides only on the copy; what it writes
// into the section goes to offsets computed from the copy, inside the section. A queue that
// does not add up is reset to empty. Callers hold the section's mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/portable/message_types.h"

namespace zp {

inline constexpr uint32_t kSectionMagic = 18825;
// The magic a section's owner leaves when it closes its end-point: writers that still hold
// the section open see that the end-point is gone.
inline constexpr uint32_t kSectionClosedMagic = 0x4989DEADu;
inline constexpr uint32_t kSectionSize = 8192;
inline constexpr uint32_t kSectionHeaderSize = 16;
inline constexpr uint32_t kQueuedRecordOverhead = 24;  // length word + sender address
// The largest frame a section can ever hold.
inline constexpr uint32_t kSectionMaxFrame = kSectionSize - kSectionHeaderSize - kQueuedRecordOverhead;

void InitSectionQueue(uint8_t* view);
void MarkSectionClosed(uint8_t* view);
bool IsSectionClosed(const uint8_t* view);

// True when the header and the records add up; ResetSectionQueue empties the queue.
bool IsSectionQueueValid(const uint8_t* view);
void ResetSectionQueue(uint8_t* view);

// Appends one message; false (and nothing written) when it does not fit.
bool AppendToSectionQueue(uint8_t* view, const PTAddress& sender, const uint8_t* frame,
                          uint32_t length);

// Waiting messages and the frame size of the first (0 when none).
void PeekSectionQueue(uint8_t* view, uint32_t* count, uint32_t* next_size);

// Takes the first message: its frame length, 0 when none waits, -122 when buffer is smaller
// than the frame (the message stays).
int32_t ReadSectionQueue(uint8_t* view, uint8_t* buffer, uint32_t length, PTAddress* sender);

// Moves every message waiting in the section into queue (kSectionSize bytes of private
// memory, laid out as a section) and empties the section: the number of messages moved.
// Nothing waiting: 0, queue untouched.
uint32_t TakeSectionQueue(uint8_t* view, uint8_t* queue);

}  // namespace zp
