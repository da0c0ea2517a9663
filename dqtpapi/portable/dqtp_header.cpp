#include "dqtpapi/portable/dqtp_header.h"

namespace dqtp {
namespace {

// Offset and width of each wire field, by field number.
struct FieldPlace {
  uint8_t offset;
  uint8_t width;
};
constexpr FieldPlace kPlaces[9] = {{0, 2}, {2, 1}, {3, 1}, {4, 2},  {6, 2},
                                   {8, 2}, {10, 4}, {14, 4}, {18, 2}};

}  // namespace

DqtpHeader MakeRequestHeader(uint16_t op, uint32_t target0, uint32_t target1) {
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
  if (field < 0 || field > 8) return kCoderBadField;
  if (!HasKnownHeader(packet, length)) return kCoderMalformedPacket;
  const FieldPlace& f = kPlaces[field];
  const uint8_t* p = packet + f.offset;
  *value = f.width == 1 ? p[0] : f.width == 2 ? LoadBe16(p) : LoadBe32(p);
  return kCoderDone;
}

int WritePacketField(uint8_t* packet, size_t length, int field, uint32_t value) {
  if (field < 0 || field > 8) return kCoderBadField;
  if (!HasKnownHeader(packet, length)) return kCoderMalformedPacket;
  const FieldPlace& f = kPlaces[field];
  uint8_t* p = packet + f.offset;
  if (f.width == 1) p[0] = static_cast<uint8_t>(value);
  else if (f.width == 2) StoreBe16(p, static_cast<uint16_t>(value));
  else StoreBe32(p, value);
  return kCoderDone;
}

void EncodeHeader(const DqtpHeader& h, uint8_t* out) {
  StoreBe16(out, h.magic);
  out[2] = h.version;
  out[3] = h.message_class;
  StoreBe16(out + 4, h.op);
  StoreBe16(out + 6, h.sequence);
  StoreBe16(out + 8, h.data_length);
  StoreBe32(out + 10, h.target0);
  StoreBe32(out + 14, h.target1);
  StoreBe16(out + 18, h.status);
}

int DecodeHeader(const uint8_t* packet, size_t length, DqtpHeader* h) {
  if (!h) return kCoderInvalidArgument;
  if (!HasKnownHeader(packet, length)) return kCoderMalformedPacket;
  h->magic = LoadBe16(packet);
  h->version = packet[2];
  h->message_class = packet[3];
  h->op = LoadBe16(packet + 4);
  h->sequence = LoadBe16(packet + 6);
  h->data_length = LoadBe16(packet + 8);
  h->target0 = LoadBe32(packet + 10);
  h->target1 = LoadBe32(packet + 14);
  h->status = LoadBe16(packet + 18);
  return kCoderDone;
}

}  // namespace dqtp
