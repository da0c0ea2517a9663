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
  return value ? value->value : 0;
}

const uint8_t* ReplyBytes(const UnpackedMessage* message, uint32_t index, size_t min_length) {
  const PropertyValue* value = Value(message, index);
  if (!value || value->type != kValueBytes || value->length < min_length) return nullptr;
  return ValueBytes(*value);
}

const char* ReplyText(const UnpackedMessage* message) {
  return message && message->header.text[0] ? message->header.text : nullptr;
}

JobRecords ReplyJobRecords(const UnpackedMessage* message, uint32_t count_index,
                           uint32_t level_index, uint32_t records_index) {
  JobRecords out;
  const PropertyValue* count = Value(message, count_index);
  const PropertyValue* level = Value(message, level_index);
  if (!count || !level || IsDataValue(count->type) || IsDataValue(level->type)) return out;
  out.count = static_cast<uint32_t>(count->value);
  out.level = static_cast<uint32_t>(level->value);
  out.bytes = static_cast<uint64_t>(out.count) * JobRecordSize(out.level);
  if (out.bytes == 0) {
    out.ok = true;
    return out;
  }
  out.data = ReplyBytes(message, records_index, 0);
  const PropertyValue* records = Value(message, records_index);
  out.ok = out.data && records->length >= out.bytes;
  if (!out.ok) out.data = nullptr;
  return out;
}

}  // namespace zp
