// The packed form of property lists: list records of 16 bytes (id, size, count, values
// offset), then for each list its 8-byte value records (type u16, length u16, value u32)
// followed by the data of its values. Little-endian; offsets count from a base the caller
// gives (60 inside a transport message, whose header comes first; 0 for a lists-only
// block). Texts carry their NUL (length = strlen + 1); byte strings their bytes; every
// other type keeps its 32-bit number, length 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/property_list.h"

namespace zp {

inline constexpr size_t kPackedListRecordSize = 16;
inline constexpr size_t kPackedValueRecordSize = 8;
// The lists part of a message, or a lists-only block, stays below this size.
inline constexpr uint64_t kPackedListsLimit = 0x10000;

// Bytes the lists take packed: 16 per list + 8 per value + the data of text (strlen + 1,
// nothing for a null text) and byte-string values (length; nothing without data). A list
// with a null values pointer counts no values. Computed in 64 bits.
uint64_t PackedListsSize(const PropertyList* lists, uint32_t count);

// Packs the lists into out, which must hold PackedListsSize bytes. offset_base is added to
// every offset stored. A list without values gets offset 0 and size 16; a text or byte
// string without data packs with length 0 and offset 0. False when out is too small, the
// packed size reaches kPackedListsLimit, or a text is longer than a length field holds.
bool PackLists(const PropertyList* lists, uint32_t count, uint8_t* out, size_t out_size,
               uint32_t offset_base);

// In-memory records of packed lists received from another process. The packed records are
// 16 and 8 bytes with 32-bit offsets while the in-memory ones hold pointers (24 and 16 bytes
// on 64-bit), so unpacking never rewrites the received bytes: it builds the records here,
// their values pointing into the received block for texts and byte strings. They are valid
// while both this object and the received block live.
struct UnpackedLists {
  std::vector<PropertyList> lists;
  std::vector<PropertyValue> values;
  PropertyList* data() { return lists.empty() ? nullptr : lists.data(); }
  uint32_t count() const { return static_cast<uint32_t>(lists.size()); }
};

// Validates and unpacks count packed lists whose records start at lists_at inside block
// (block_size bytes; every stored offset counts from the block's first byte). The block is
// valid only when the lists fill it exactly up to its end: list records, then per list its
// value records and their data. Every values offset and data range must lie inside the
// lists part, a list with values must name them, a text must end with its NUL inside its
// length; counts and sums are checked in 64 bits. False on any fault (out is left empty).
bool UnpackLists(const uint8_t* block, size_t block_size, size_t lists_at, uint32_t count,
                 UnpackedLists* out);

}  // namespace zp
