/*
 * Packs property lists into a flat buffer: all list records first, then each list's value records
 * followed by that list's text and byte data. Every stored offset is offset_base plus the position
 * in out. PackedListsSize gives the exact byte count that PackLists checks against out_size and
 * the limit before writing.
 */
#include "transport/portable/property_codec.h"

#include <cstring>

namespace zp {
namespace {

// Data bytes a value takes when packed (0 for numbers and values without data).
uint64_t ValueDataSize(const PropertyValue& v) {
  if (v.type == kValueText) return v.value ? std::strlen(ValueText(v)) + 1 : 0;
  if (v.type == kValueBytes) return v.value ? v.length : 0;
  return 0;
}

// A list with null values counts as empty, whatever its count.
uint32_t ValueCount(const PropertyList& list) { return list.values ? list.count : 0; }

}  // namespace

uint64_t PackedListsSize(const PropertyList* lists, uint32_t count) {
  if (lists == nullptr) return 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    total += kPackedListRecordSize;
    const uint32_t n = ValueCount(lists[i]);
    for (uint32_t j = 0; j < n; ++j)
      total += kPackedValueRecordSize + ValueDataSize(lists[i].values[j]);
  }
  return total;
}

bool PackLists(const PropertyList* lists, uint32_t count, uint8_t* out, size_t out_size,
               uint32_t offset_base) {
  const uint64_t total = PackedListsSize(lists, count);
  if (total >= kPackedListsLimit || total > out_size || (count && out == nullptr)) return false;
  // Example: for one list holding the text "abc" with base 60, the value records start at 16
  // (stored offset 76). Then at moves to 24 and the text lands at offset 84.
  uint64_t at = static_cast<uint64_t>(count) * kPackedListRecordSize;  // running position
  for (uint32_t i = 0; i < count; ++i) {
    const PropertyList& list = lists[i];
    uint8_t* record = out + i * kPackedListRecordSize;
    const uint32_t n = ValueCount(list);
    uint32_t size = kPackedListRecordSize;
    // List record: id at 0, size at 4, value count at 8, and the values offset at 12 (0 when there
    // are none).
    StoreU32(record, list.id);
    StoreU32(record + 8, n);
    StoreU32(record + 12, n ? static_cast<uint32_t>(offset_base + at) : 0);
    uint8_t* value_records = out + at;
    at += static_cast<uint64_t>(n) * kPackedValueRecordSize;
    for (uint32_t j = 0; j < n; ++j) {
      const PropertyValue& v = list.values[j];
      uint8_t* vr = value_records + j * kPackedValueRecordSize;
      size += kPackedValueRecordSize;
      StoreU16(vr, v.type);
      const uint64_t data = ValueDataSize(v);
      if (IsDataValue(v.type)) {
        if (data > 0xFFFF) return false;
        StoreU16(vr + 2, static_cast<uint16_t>(data));
        StoreU32(vr + 4, data ? static_cast<uint32_t>(offset_base + at) : 0);
        if (data) std::memcpy(out + at, reinterpret_cast<const void*>(v.value), data);
        at += data;
        size += static_cast<uint32_t>(data);
      } else {
        StoreU16(vr + 2, 4);
        // Numbers store the low 32 bits of the value word with length 4.
        StoreU32(vr + 4, static_cast<uint32_t>(v.value));
      }
    }
    StoreU32(record + 4, size);
  }
  return true;
}

}  // namespace zp
