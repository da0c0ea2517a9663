// Attribute values and event bodies: the value rows (which element layout an attribute's
// value has, and whether it travels as a list), the element coders, the event registration
// entry, and the memory block that decoders fill. The op rows of dqtp_coder.cpp build on
// these; nothing outside the coder uses them.
//
// Decoding runs twice over the same bytes: a measuring pass (Arena::writing false) that
// checks every length and sizes the memory block, then a writing pass into the block. Both
// passes take the same room in the same order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/portable/byte_io.h"
#include "contracts/portable/dqtp_records.h"

namespace dqtp {

using zp::ByteReader;
using zp::ByteWriter;

// The memory block being filled: in the measuring pass it only counts, in the writing pass
// it hands out room behind what it handed out before. Every variable part starts at a
// multiple of 4 (or of its own alignment when that is larger).
struct Arena {
  uint8_t* base = nullptr;
  size_t used = 0;
  bool writing = false;
  uint8_t* Take(size_t n, size_t align);
};

// kCoderDone when every read of r found its bytes, else kCoderShortData.
int ReadResult(const ByteReader& r);

// One value type: the attributes that have it, the layout of one element, the width of
// the count in front of its list form (0: it has no list form).
struct ValueRow;
const ValueRow* FindValueRow(uint16_t attribute);

// A value in list form ({count, element array} for rows with a list form, else one element)
// and in single form (one element record).
int EncodeListForm(const ValueRow& row, const void* value, ByteWriter& w);
int EncodeSingle(const ValueRow& row, const void* value, ByteWriter& w);
int DecodeListForm(const ValueRow& row, ByteReader& r, Arena& a, void** value);
int DecodeSingle(const ValueRow& row, ByteReader& r, Arena& a, void** value);

// An event report entry's body by its event id: *body its record in the block, *length
// the unrounded decoded size (at most 255). kCoderUnknownId for ids without a body layout.
int DecodeEventBody(uint16_t event, ByteReader& r, Arena& a, void** body, uint8_t* length);

}  // namespace dqtp
