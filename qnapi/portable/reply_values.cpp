/*
 * Bounded reads of an unpacked agent message: Value finds value index of list 0 only when the
 * message, the list and the index exist, and every reader here goes through it. Byte strings and
 * job records also check the value's type and length before handing out a pointer into the
 * message.
 */
#include "qnapi/portable/reply_values.h"

#include "contracts/portable/request_codes.h"

namespace zp {

namespace {

const PropertyValue* Value(const UnpackedMessage* message, uint32_t index) {
  if (!message || message->lists.lists.empty()) return nullptr;
  const PropertyList& list = message->lists.lists[0];
  if (!list.values || index >= list.count) return nullptr;
  return &list.values[index];
}

}  // namespace

uintptr_t ReplyValue(const UnpackedMessage* message, uint32_t index) {
  const PropertyValue* value = Value(message, index);
  // A missing value reads as 0, the same as a stored 0.
  return value ? value->value : 0;
}

const uint8_t* ReplyBytes(const UnpackedMessage* message, uint32_t index, size_t min_length) {
  const PropertyValue* value = Value(message, index);
  if (!value || value->type != kValueBytes || value->length < min_length) return nullptr;
  return ValueBytes(*value);
}

const char* ReplyText(const UnpackedMessage* message) {
  // An empty header text reads as null, as a missing message does.
  return message && message->header.text[0] ? message->header.text : nullptr;
}

namespace {

// count records of level's size from value records_index: ok when level is the level
// asked for and the value is a byte string that holds them all (more bytes are allowed),
// or when they take no bytes.
JobRecords TakeJobRecords(const UnpackedMessage* message, uint32_t count, uint32_t level,
                          uint32_t records_index, uint32_t asked) {
  JobRecords out;
  out.count = count;
  out.level = level;
  // A reply naming another level keeps ok false but still reports its count and level.
  if (level != asked) return out;
  // Widened to 64 bits so count times record size cannot wrap; for example, 3 records of 132 bytes
  // need 396 bytes.
  out.bytes = static_cast<uint64_t>(count) * JobRecordSize(level);
  // No bytes needed, from count 0 or a level of size 0, is ok without any records value.
  if (out.bytes == 0) {
    out.ok = true;
    return out;
  }
  const PropertyValue* records = Value(message, records_index);
  if (records == nullptr || records->type != kValueBytes || records->length < out.bytes)
    return out;
  out.data = ValueBytes(*records);
  out.ok = out.data != nullptr;
  return out;
}

}  // namespace

JobRecords ReplyJobRecords(const UnpackedMessage* message, uint32_t count_index,
                           uint32_t level_index, uint32_t records_index, uint32_t asked) {
  const PropertyValue* count = Value(message, count_index);
  const PropertyValue* level = Value(message, level_index);
  // A count or level that is a data value rather than a number gives the default result, which is
  // not ok.
  if (!count || !level || IsDataValue(count->type) || IsDataValue(level->type)) return {};
  return TakeJobRecords(message, static_cast<uint32_t>(count->value),
                        static_cast<uint32_t>(level->value), records_index, asked);
}

JobRecords ReplyJobRecord(const UnpackedMessage* message, uint32_t level_index,
                          uint32_t record_index, uint32_t asked) {
  const PropertyValue* level = Value(message, level_index);
  if (!level || IsDataValue(level->type)) return {};
  return TakeJobRecords(message, 1, static_cast<uint32_t>(level->value), record_index, asked);
}

}  // namespace zp
