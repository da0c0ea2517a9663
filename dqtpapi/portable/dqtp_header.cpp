/*
 * Converts the 20-byte control-protocol packet header between its big-endian wire form and the
 * host-order DqtpHeader record, and reads or writes single fields by number, either in a record or
 * directly inside a packet buffer. Packet-level calls first pass the buffer through
 * HasKnownHeader, so they touch only buffers with the expected magic, version and full header
 * length. Field positions inside a packet come from the kPlaces table, indexed by field number.
 */
#include "dqtpapi/portable/dqtp_header.h"

#include "base/portable/byte_io.h"

namespace dqtp {
namespace {

using zp::LoadBe16;
using zp::LoadBe32;
using zp::StoreBe16;
using zp::StoreBe32;

// Offset and width of each wire field, by field number.
struct FieldPlace {
  uint8_t offset;
  uint8_t width;
};
// Indexed by HeaderField number. The widths add up to 20, matching kHeaderSize, and each offset is
// the sum of the widths before it; for example, field 6 (target0) sits at offset 10 with width 4.
constexpr FieldPlace kPlaces[9] = {{0, 2}, {2, 1}, {3, 1}, {4, 2},  {6, 2},
                                   {8, 2}, {10, 4}, {14, 4}, {18, 2}};

}  // namespace

DqtpHeader MakeRequestHeader(uint16_t op, uint32_t target0, uint32_t target1) {
  // Value-initialised, so sequence, data_length and status start at zero.
  DqtpHeader h{};
  h.magic = kMagic;
  h.version = kVersion;
  h.message_class = kRequestClass;
  h.op = op;
  h.target0 = target0;
  h.target1 = target1;
  return h;
}

bool HasKnownHeader(const uint8_t* packet, size_t length) {
  // Length is checked before the magic and version byte are read, so a buffer shorter than 20
  // bytes is never read.
  return packet && length >= kHeaderSize && LoadBe16(packet) == kMagic && packet[2] == kVersion;
}

int ReadField(const DqtpHeader& h, int field, uint32_t* value) {
  if (!value) return kCoderInvalidArgument;
  switch (field) {
    case kFieldMagic: *value = h.magic; return kCoderDone;
    case kFieldVersion: *value = h.version; return kCoderDone;
    case kFieldClass: *value = h.message_class; return kCoderDone;
    case kFieldOp: *value = h.op; return kCoderDone;
    case kFieldSequence: *value = h.sequence; return kCoderDone;
    case kFieldDataLength: *value = h.data_length; return kCoderDone;
    case kFieldTarget0: *value = h.target0; return kCoderDone;
    case kFieldTarget1: *value = h.target1; return kCoderDone;
    case kFieldStatus: *value = h.status; return kCoderDone;
    default: return kCoderBadField;
  }
}

// Narrower fields keep only the low bits of v: writing 0x12345 to the op field stores 0x2345.
int WriteField(DqtpHeader* h, int field, uint32_t v) {
  if (!h) return kCoderInvalidArgument;
  switch (field) {
    case kFieldMagic: h->magic = static_cast<uint16_t>(v); return kCoderDone;
    case kFieldVersion: h->version = static_cast<uint8_t>(v); return kCoderDone;
    case kFieldClass: h->message_class = static_cast<uint8_t>(v); return kCoderDone;
    case kFieldOp: h->op = static_cast<uint16_t>(v); return kCoderDone;
    case kFieldSequence: h->sequence = static_cast<uint16_t>(v); return kCoderDone;
    case kFieldDataLength: h->data_length = static_cast<uint16_t>(v); return kCoderDone;
    case kFieldTarget0: h->target0 = v; return kCoderDone;
    case kFieldTarget1: h->target1 = v; return kCoderDone;
    case kFieldStatus: h->status = static_cast<uint16_t>(v); return kCoderDone;
    default: return kCoderBadField;
  }
}

int ReadPacketField(const uint8_t* packet, size_t length, int field, uint32_t* value) {
  if (!value) return kCoderInvalidArgument;
  // The range check must come before indexing kPlaces, which has exactly nine entries.
  if (field < 0 || field > 8) return kCoderBadField;
  if (!HasKnownHeader(packet, length)) return kCoderMalformedPacket;
  const FieldPlace& f = kPlaces[field];
  // Reads straight from the packet in big-endian order, by the field's width, without decoding the
  // rest of the header.
  const uint8_t* p = packet + f.offset;
  *value = f.width == 1 ? p[0] : f.width == 2 ? LoadBe16(p) : LoadBe32(p);
  return kCoderDone;
}

int WritePacketField(uint8_t* packet, size_t length, int field, uint32_t value) {
  if (field < 0 || field > 8) return kCoderBadField;
  if (!HasKnownHeader(packet, length)) return kCoderMalformedPacket;
  const FieldPlace& f = kPlaces[field];
  uint8_t* p = packet + f.offset;
  // Writes in place. Later packet calls recheck the magic and version through HasKnownHeader, so
  // overwriting fields 0 or 1 can make them refuse this buffer.
  if (f.width == 1) p[0] = static_cast<uint8_t>(value);
  else if (f.width == 2) StoreBe16(p, static_cast<uint16_t>(value));
  else StoreBe32(p, value);
  return kCoderDone;
}

void EncodeHeader(const DqtpHeader& h, uint8_t* out) {
  // out must have room for kHeaderSize bytes. Fields are written in wire order, and their values
  // are not checked.
  zp::ByteWriter w(out, kHeaderSize);
  w.Be16(h.magic);
  w.U8(h.version);
  w.U8(h.message_class);
  w.Be16(h.op);
  w.Be16(h.sequence);
  w.Be16(h.data_length);
  w.Be32(h.target0);
  w.Be32(h.target1);
  w.Be16(h.status);
}

int DecodeHeader(const uint8_t* packet, size_t length, DqtpHeader* h) {
  if (!h) return kCoderInvalidArgument;
  if (!HasKnownHeader(packet, length)) return kCoderMalformedPacket;
  zp::ByteReader r(packet, kHeaderSize);
  h->magic = r.Be16();
  h->version = r.U8();
  h->message_class = r.U8();
  h->op = r.Be16();
  h->sequence = r.Be16();
  h->data_length = r.Be16();
  h->target0 = r.Be32();
  h->target1 = r.Be32();
  h->status = r.Be16();
  return kCoderDone;
}

}  // namespace dqtp
