/*
 * Turns property lists into the packed little-endian layout and back. PackedListsSize gives the
 * byte count that PackLists checks against the buffer before writing. PackLists writes every list
 * record first, then, list by list, that list's value records followed by its data. UnpackLists
 * checks the whole block in a first pass before building anything, so a rejected block leaves out
 * empty. Its second pass points text and byte-string values into the received block.
 */
#include "contracts/portable/property_codec.h"

#include <cstring>

namespace zp {
namespace {

// Data bytes a value takes when packed (0 for numbers and values without data).
uint64_t ValueDataSize(const PropertyValue& v) {
  // A null text takes no bytes; otherwise its NUL counts, so "abc" takes 4.
  if (v.type == kValueText) return v.value ? std::strlen(ValueText(v)) + 1 : 0;
  if (v.type == kValueBytes) return v.value ? v.length : 0;
  return 0;
}

// A null values pointer makes the list count as empty, whatever its count says.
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
  // With the total checked first, every later write stays inside out; count 0 with a null out is
  // accepted.
  if (total >= kPackedListsLimit || total > out_size || (count && out == nullptr)) return false;
  // Value records begin after all list records: with two lists and base 60, the first list's
  // values sit at 60 + 32.
  uint64_t at = static_cast<uint64_t>(count) * kPackedListRecordSize;  // running position
  for (uint32_t i = 0; i < count; ++i) {
    const PropertyList& list = lists[i];
    uint8_t* record = out + i * kPackedListRecordSize;
    const uint32_t n = ValueCount(list);
    uint32_t size = kPackedListRecordSize;
    StoreLe32(record, list.id);
    StoreLe32(record + 8, n);
    // A list without values stores offset 0, not the current position.
    StoreLe32(record + 12, n ? static_cast<uint32_t>(offset_base + at) : 0);
    uint8_t* value_records = out + at;
    at += static_cast<uint64_t>(n) * kPackedValueRecordSize;
    for (uint32_t j = 0; j < n; ++j) {
      const PropertyValue& v = list.values[j];
      uint8_t* vr = value_records + j * kPackedValueRecordSize;
      size += kPackedValueRecordSize;
      StoreLe16(vr, v.type);
      const uint64_t data = ValueDataSize(v);
      if (IsDataValue(v.type)) {
        if (data > 0xFFFF) return false;
        StoreLe16(vr + 2, static_cast<uint16_t>(data));
        StoreLe32(vr + 4, data ? static_cast<uint32_t>(offset_base + at) : 0);
        if (data) std::memcpy(out + at, reinterpret_cast<const void*>(v.value), data);
        at += data;
        size += static_cast<uint32_t>(data);
      } else {
        StoreLe16(vr + 2, 4);
        // Values without data keep their number, cut to 32 bits, with length 4.
        StoreLe32(vr + 4, static_cast<uint32_t>(v.value));
      }
    }
    // The size is known only after the values: 16 + 8 per value + data, so one "abc" text gives
    // 28.
    StoreLe32(record + 4, size);
  }
  return true;
}

bool UnpackLists(const uint8_t* block, size_t block_size, size_t lists_at, uint32_t count,
                 UnpackedLists* out) {
  out->lists.clear();
  out->values.clear();
  if (block == nullptr || lists_at > block_size) return false;
  const uint64_t n = block_size;
  const uint64_t records_end = lists_at + static_cast<uint64_t>(count) * kPackedListRecordSize;
  if (records_end > n) return false;
  // Pass 1: bounds of every list and value, and the exact total.
  uint64_t total = records_end;
  uint64_t value_total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = block + lists_at + i * kPackedListRecordSize;
    const uint64_t values = LoadLe32(record + 8);
    const uint64_t offset = LoadLe32(record + 12);
    const uint64_t records = values * kPackedValueRecordSize;
    total += records;
    value_total += values;
    // Checking after each addition keeps every sum no larger than the block, so later products and
    // sums stay far from 64-bit overflow.
    if (total > n) return false;
    if (values == 0) continue;
    // Value records may not point back into the list records.
    if (offset < records_end || offset + records > n) return false;
    for (uint64_t j = 0; j < values; ++j) {
      const uint8_t* vr = block + offset + j * kPackedValueRecordSize;
      if (!IsDataValue(LoadLe16(vr))) continue;
      const uint64_t length = LoadLe16(vr + 2);
      const uint64_t at = LoadLe32(vr + 4);
      total += length;
      if (total > n) return false;
      if (length == 0) continue;
      if (at < records_end || at + length > n) return false;
      // The NUL must be the last byte inside the length, so a later strlen on the text stays
      // within the block.
      if (LoadLe16(vr) == kValueText && block[at + length - 1] != '\0') return false;
    }
  }
  // Any byte not claimed by a record or its data makes the block invalid.
  if (total != n) return false;
  // Pass 2: the in-memory records.
  out->lists.resize(count);
  // Sized once before any pointer into it is taken, so the values pointers set below stay valid.
  out->values.resize(static_cast<size_t>(value_total));
  size_t next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = block + lists_at + i * kPackedListRecordSize;
    PropertyList& list = out->lists[i];
    list.id = LoadLe32(record);
    list.size = LoadLe32(record + 4);
    list.count = LoadLe32(record + 8);
    list.values = list.count ? &out->values[next] : nullptr;
    const uint8_t* vr = block + LoadLe32(record + 12);
    for (uint32_t j = 0; j < list.count; ++j, vr += kPackedValueRecordSize) {
      PropertyValue& v = out->values[next++];
      v.type = LoadLe16(vr);
      v.length = LoadLe16(vr + 2);
      const uint32_t word = LoadLe32(vr + 4);
      if (IsDataValue(v.type))
        v.value = v.length ? reinterpret_cast<uintptr_t>(block + word) : 0;
      else
        v.value = word;
    }
  }
  return true;
}

}  // namespace zp
