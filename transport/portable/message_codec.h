// Transport messages: the 60-byte header followed by packed property lists. Building into
// a caller's buffer, validating and unpacking received bytes, and the code rules of
// replies and notifications. The LocalAlloc blocks and the send wrappers sit on top of this
// in transport/win32/message_blocks.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/portable/error_numbers.h"
#include "contracts/portable/message_types.h"
#include "contracts/portable/property_codec.h"

namespace zp {

inline constexpr size_t kMessageHeaderSize = 60;

// Lists part of a message (64 bits, so callers can compare it with kPackedListsLimit).
uint64_t MessageListSize(uint32_t list_count, const PropertyList* lists);

// Writes the header (little-endian) and the packed lists into out (out_size bytes).
// Returns the message size, or 0 when the lists part reaches 0x10000 bytes or out is too
// small. header.list_count is replaced by list_count.
size_t BuildMessageInto(const PTMessageHeader& header, uint32_t list_count,
                        const PropertyList* lists, uint8_t* out, size_t out_size);

// 0 when message (length bytes) is a well-formed message, else -1.
int ValidateMessage(const uint8_t* message, size_t length);

// A received message in memory: its header and its lists, whose text and byte-string
// values point into the received bytes.
struct UnpackedMessage {
  PTMessageHeader header{};
  UnpackedLists lists;
  PropertyList* list_data() { return lists.data(); }
  uint32_t list_count() const { return lists.count(); }
};

// 0, or -kErrorMalformedMessage when the message does not validate (out is then cleared).
int32_t UnpackMessage(const uint8_t* message, size_t length, UnpackedMessage* out);

// The code a notification carries: code | 0x40000000, or exactly 0x40000001 when param
// is nonzero.
inline uint32_t NotificationCode(uint32_t code, uint32_t param) {
  return param ? (kNotifyCodeBit | 1) : (code | kNotifyCodeBit);
}

// A header with the given words; text is copied cut to 31 bytes (null: all zero).
PTMessageHeader MakeMessageHeader(uint32_t code, uint32_t id1, uint32_t id2, const char* text,
                                  uint32_t param, uint32_t result, uint32_t list_count);

// Property values outside messages. Sizes of the one-block copies: value records followed
// by their data (texts: strlen + 1; byte strings: length; none for null data).
size_t PropertyValuesBlockSize(uint32_t count, const PropertyValue* values);
// Copies count values into block (PropertyValuesBlockSize bytes, suitably aligned): the
// records first, then their data, each record pointing at its copy. A text's length becomes
// strlen + 1, a number's 4; a text or byte string without data gets a null value.
void CopyPropertyValuesInto(uint32_t count, const PropertyValue* values, uint8_t* block);

// Bytes of a deep copy of lists in one block: list records, then per list its value records
// and data (in-memory record sizes, so larger than the packed size on 64-bit).
size_t PropertyListsBlockSize(const PropertyList* lists, uint32_t count);
// Deep copy into block (PropertyListsBlockSize bytes, suitably aligned); each copied list's
// size is recomputed as 16 + 8 * count + data bytes.
void CopyPropertyListsInto(const PropertyList* lists, uint32_t count, uint8_t* block);

// 0 when equal, 1 when different: per list id, size and count; per value type and length;
// the data bytes of texts and byte strings, the value word of the others.
int ComparePropertyLists(uint32_t count, const PropertyList* a, const PropertyList* b);

}  // namespace zp
