#include "agent/portable/agent_request.h"

#include <cstring>

#include "agent/portable/request_codes.h"
#include "transport/portable/property_codec.h"

namespace zp {

const PropertyValue* QNAgentRequest::Value(uint32_t n) const {
  if (lists.empty() || lists[0].values == nullptr || n >= lists[0].count) return nullptr;
  return &lists[0].values[n];
}

int32_t UnpackAgentRequest(const uint8_t* data, size_t length, QNAgentRequest& request) {
  constexpr size_t kHeader = sizeof(PTMessageHeader);
  if (data == nullptr || length < 4) return kAgentMalformedMessage;
  if (LoadU32(data) != kMessageMarker) return kAgentNotAgentMessage;
  if (length < kHeader) return kAgentMalformedMessage;

  PTMessageHeader header{};
  header.marker = LoadU32(data);
  header.code = LoadU32(data + 4);
  header.id1 = LoadU32(data + 8);
  header.id2 = LoadU32(data + 12);
  std::memcpy(header.text, data + 16, sizeof(header.text));
  header.param = LoadU32(data + 48);
  header.result = LoadU32(data + 52);
  header.list_count = LoadU32(data + 56);
  if (std::memchr(header.text, 0, sizeof(header.text)) == nullptr) return kAgentMalformedMessage;

  const uint64_t n = length;
  const uint64_t records_end = kHeader + uint64_t{header.list_count} * kPackedListRecordSize;
  if (records_end > n) return kAgentMalformedMessage;

  // First pass: bounds of every list's value records and of every value's data.
  uint64_t total = records_end;
  uint64_t value_total = 0;
  for (uint32_t i = 0; i < header.list_count; ++i) {
    const uint8_t* record = data + kHeader + i * kPackedListRecordSize;
    const uint32_t count = LoadU32(record + 8);
    const uint32_t offset = LoadU32(record + 12);
    if (count == 0) continue;
    const uint64_t records = uint64_t{count} * kPackedValueRecordSize;
    if (offset < records_end || offset + records > n) return kAgentMalformedMessage;
    total += records;
    value_total += count;
    for (uint32_t j = 0; j < count; ++j) {
      const uint8_t* vr = data + offset + j * kPackedValueRecordSize;
      const uint16_t type = LoadU16(vr);
      if (!IsDataValue(type)) continue;
      const uint16_t len = LoadU16(vr + 2);
      const uint32_t at = LoadU32(vr + 4);
      total += len;
      if (len == 0) continue;
      if (at < records_end || uint64_t{at} + len > n) return kAgentMalformedMessage;
      if (type == kValueText && data[at + len - 1] != 0) return kAgentMalformedMessage;
    }
    if (total > n) return kAgentMalformedMessage;
  }
  if (total != n) return kAgentMalformedMessage;

  // Second pass: the in-memory records over a private copy.
  request.header = header;
  request.message.assign(data, data + length);
  request.values.clear();
  request.values.reserve(static_cast<size_t>(value_total));
  request.lists.assign(header.list_count, PropertyList{});
  const uint8_t* copy = request.message.data();
  for (uint32_t i = 0; i < header.list_count; ++i) {
    const uint8_t* record = copy + kHeader + i * kPackedListRecordSize;
    PropertyList& list = request.lists[i];
    list.id = LoadU32(record);
    list.size = LoadU32(record + 4);
    list.count = LoadU32(record + 8);
    list.values = nullptr;
    if (list.count == 0) continue;
    const uint32_t offset = LoadU32(record + 12);
    list.values = request.values.data() + request.values.size();
    for (uint32_t j = 0; j < list.count; ++j) {
      const uint8_t* vr = copy + offset + j * kPackedValueRecordSize;
      PropertyValue v{};
      v.type = LoadU16(vr);
      v.length = LoadU16(vr + 2);
      const uint32_t word = LoadU32(vr + 4);
      if (IsDataValue(v.type))
        v.value = v.length ? reinterpret_cast<uintptr_t>(copy + word) : 0;
      else
        v.value = word;
      request.values.push_back(v);
    }
  }
  return 0;
}

}  // namespace zp
