/*
 * Lays out messages as a 60-byte little-endian header followed by property lists packed with
 * offsets counted from the message start, and checks received bytes by unpacking them. Building
 * sizes the lists part in 64 bits and refuses it at the packed limit before storing the header and
 * packing. Outside messages, values and lists are deep-copied into one caller block. The size
 * functions and the copy functions walk values the same way, so each pair must change together.
 */
#include "transport/portable/message_codec.h"

#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {
namespace {

// Each sub-block of a deep copy starts at a multiple of the stricter alignment of the two record
// types. alignof is a power of two, which AlignUp's mask needs; with 8, AlignUp(13) is 16.
constexpr size_t kAlign = alignof(PropertyValue) > alignof(PropertyList) ? alignof(PropertyValue)
                                                                          : alignof(PropertyList);

size_t AlignUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// Data bytes of an in-memory value copied outside a message.
size_t ValueCopySize(const PropertyValue& v) {
  // A text's copy size is strlen + 1 whatever its length field says; null data copies nothing.
  if (v.type == kValueText) return v.value ? std::strlen(ValueText(v)) + 1 : 0;
  if (v.type == kValueBytes) return v.value ? v.length : 0;
  return 0;
}

size_t ValuesDataSize(uint32_t count, const PropertyValue* values) {
  size_t total = 0;
  for (uint32_t i = 0; values && i < count; ++i) total += ValueCopySize(values[i]);
  return total;
}

// Copies the records and data of count values; records at *records, data at *data.
// Returns the data bytes of the list.
uint32_t CopyValues(uint32_t count, const PropertyValue* values, PropertyValue* records,
                    uint8_t*& data) {
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PropertyValue& v = values[i];
    PropertyValue& c = records[i];
    c.type = v.type;
    const size_t n = ValueCopySize(v);
    if (IsDataValue(v.type)) {
      // The record's length becomes the copied byte count and its value points at the copy; data
      // then advances past it for the next value.
      c.length = static_cast<uint16_t>(n);
      c.value = n ? reinterpret_cast<uintptr_t>(data) : 0;
      if (n) std::memcpy(data, reinterpret_cast<const void*>(v.value), n);
      data += n;
      bytes += static_cast<uint32_t>(n);
    } else {
      c.length = 4;
      c.value = v.value;
    }
  }
  return bytes;
}

void StoreHeader(const PTMessageHeader& h, uint8_t* out) {
  StoreLe32(out, h.marker);
  StoreLe32(out + 4, h.code);
  StoreLe32(out + 8, h.id1);
  StoreLe32(out + 12, h.id2);
  std::memcpy(out + 16, h.text, sizeof(h.text));
  // Layout: four words at 0 to 15, the 32 text bytes at 16, then param, result and list count at
  // 48, 52 and 56.
  StoreLe32(out + 48, h.param);
  StoreLe32(out + 52, h.result);
  StoreLe32(out + 56, h.list_count);
}

}  // namespace

uint64_t MessageListSize(uint32_t list_count, const PropertyList* lists) {
  return PackedListsSize(lists, list_count);
}

size_t BuildMessageInto(const PTMessageHeader& header, uint32_t list_count,
                        const PropertyList* lists, uint8_t* out, size_t out_size) {
  if (lists == nullptr) list_count = 0;
  const uint64_t part = MessageListSize(list_count, lists);
  if (part >= kPackedListsLimit || out == nullptr || kMessageHeaderSize + part > out_size)
    return 0;
  PTMessageHeader h = header;
  h.list_count = list_count;
  StoreHeader(h, out);
  // An offset base of 60 makes every stored offset count from the message start.
  if (!PackLists(lists, list_count, out + kMessageHeaderSize, static_cast<size_t>(part),
                 kMessageHeaderSize))
    return 0;
  return kMessageHeaderSize + static_cast<size_t>(part);
}

int ValidateMessage(const uint8_t* message, size_t length) {
  UnpackedMessage scratch;
  return UnpackMessage(message, length, &scratch) == 0 ? 0 : -1;
}

int32_t UnpackMessage(const uint8_t* message, size_t length, UnpackedMessage* out) {
  out->header = PTMessageHeader{};
  // The length check comes first, so the list count at byte 56 is read only from a full header. On
  // failure both vectors are emptied, so nothing points into refused bytes.
  if (message == nullptr || length < kMessageHeaderSize ||
      !UnpackLists(message, length, kMessageHeaderSize, LoadLe32(message + 56), &out->lists)) {
    out->lists.lists.clear();
    out->lists.values.clear();
    return -kErrorMalformedMessage;
  }
  out->header = LoadMessageHeader(message);
  return 0;
}

PTMessageHeader MakeMessageHeader(uint32_t code, uint32_t id1, uint32_t id2, const char* text,
                                  uint32_t param, uint32_t result, uint32_t list_count) {
  PTMessageHeader h{};
  h.marker = kMessageMarker;
  h.code = code;
  h.id1 = id1;
  h.id2 = id2;
  // h{} has already zeroed the text, so a null text leaves all 32 bytes zero.
  if (text) CopyTextCut(h.text, sizeof(h.text), text);
  h.param = param;
  h.result = result;
  h.list_count = list_count;
  return h;
}

size_t PropertyValuesBlockSize(uint32_t count, const PropertyValue* values) {
  if (values == nullptr) return 0;
  return count * sizeof(PropertyValue) + ValuesDataSize(count, values);
}

void CopyPropertyValuesInto(uint32_t count, const PropertyValue* values, uint8_t* block) {
  auto* records = reinterpret_cast<PropertyValue*>(block);
  uint8_t* data = block + count * sizeof(PropertyValue);
  CopyValues(count, values, records, data);
}

size_t PropertyListsBlockSize(const PropertyList* lists, uint32_t count) {
  if (lists == nullptr) return 0;
  // The list records are padded to kAlign, then each list's value records and data are padded
  // again. A list with null values counts as empty.
  size_t total = AlignUp(count * sizeof(PropertyList));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = lists[i].values ? lists[i].count : 0;
    total += AlignUp(n * sizeof(PropertyValue) + ValuesDataSize(n, lists[i].values));
  }
  return total;
}

void CopyPropertyListsInto(const PropertyList* lists, uint32_t count, uint8_t* block) {
  auto* copies = reinterpret_cast<PropertyList*>(block);
  uint8_t* at = block + AlignUp(count * sizeof(PropertyList));
  for (uint32_t i = 0; i < count; ++i) {
    const PropertyList& list = lists[i];
    const uint32_t n = list.values ? list.count : 0;
    PropertyList& copy = copies[i];
    copy.id = list.id;
    copy.count = n;
    copy.values = n ? reinterpret_cast<PropertyValue*>(at) : nullptr;
    uint8_t* data = at + n * sizeof(PropertyValue);
    const uint8_t* data_start = data;
    const uint32_t bytes = n ? CopyValues(n, list.values, copy.values, data) : 0;
    // The size written is the packed one (16 per list, 8 per value, plus data), not the in-memory
    // size of the copy.
    copy.size = static_cast<uint32_t>(kPackedListRecordSize + kPackedValueRecordSize * n + bytes);
    // Advancing by the bytes actually copied keeps this in step with PropertyListsBlockSize, which
    // sums the same ValueCopySize results.
    at += AlignUp(n * sizeof(PropertyValue) + static_cast<size_t>(data - data_start));
  }
}

int ComparePropertyLists(uint32_t count, const PropertyList* a, const PropertyList* b) {
  // Zero lists compare equal whatever the pointers; otherwise a null array equals only another
  // null array.
  if (count == 0) return 0;
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (a[i].id != b[i].id || a[i].size != b[i].size || a[i].count != b[i].count) return 1;
    if (a[i].count && (a[i].values == nullptr || b[i].values == nullptr)) {
      if (a[i].values != b[i].values) return 1;
      continue;
    }
    for (uint32_t j = 0; j < a[i].count; ++j) {
      const PropertyValue& x = a[i].values[j];
      const PropertyValue& y = b[i].values[j];
      if (x.type != y.type || x.length != y.length) return 1;
      if (IsDataValue(x.type)) {
        // An empty data value matches whatever its pointer, and null data matches only null data.
        if (x.length == 0) continue;
        if (x.value == 0 || y.value == 0) {
          if (x.value != y.value) return 1;
          continue;
        }
        if (std::memcmp(ValueBytes(x), ValueBytes(y), x.length) != 0) return 1;
      } else if (x.value != y.value) {
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace zp
