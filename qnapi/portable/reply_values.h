// Bounded reads of the values of an agent's reply or notification: list 0's values by
// index, byte strings only when they hold enough bytes, the header's text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/portable/message_codec.h"

namespace zp {

// The value word of value index of list 0 (a number, or a pointer to its data inside the
// message); 0 when the message, the list or the value is missing.
uintptr_t ReplyValue(const UnpackedMessage* message, uint32_t index);
// The data of value index of list 0 when it is a byte string of at least min_length
// bytes; else null.
const uint8_t* ReplyBytes(const UnpackedMessage* message, uint32_t index, size_t min_length);
// The header's text, null when empty or when there is no message.
const char* ReplyText(const UnpackedMessage* message);

// The job records of a reply to a request for level `asked`: count records of the level's
// size (0 4 bytes, 4 132, 5 160, others 0) taken from value records_index of list 0. ok is
// false when the reply names another level (the caller reads records of the level it
// asked for) or when the records value holds fewer bytes than count records need.
struct JobRecords {
  bool ok = false;
  uint32_t count = 0;
  uint32_t level = 0;
  uint64_t bytes = 0;
  const uint8_t* data = nullptr;
};
JobRecords ReplyJobRecords(const UnpackedMessage* message, uint32_t count_index,
                           uint32_t level_index, uint32_t records_index, uint32_t asked);
// The one job record of a reply: the level from value level_index, one record of the
// level's size from value record_index; ok as above (a missing or non-number level: not ok).
JobRecords ReplyJobRecord(const UnpackedMessage* message, uint32_t level_index,
                          uint32_t record_index, uint32_t asked);

}  // namespace zp
