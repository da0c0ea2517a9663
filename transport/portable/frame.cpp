/*
 * Writes and reads the transport frame header and hands out sequence numbers that skip 0. The
 * header is 12 bytes for notifications and 20 for the other kinds, which add the status and extra
 * words.
 */
#include "transport/portable/frame.h"

#include "contracts/portable/property_codec.h"

namespace zp {

size_t StoreFrameHeader(const PTFrameHeader& header, size_t payload_length, uint8_t* out) {
  const size_t size = FrameHeaderSize(header.kind);
  StoreLe16(out, header.version);
  StoreLe16(out + 2, header.kind);
  StoreLe16(out + 4, static_cast<uint16_t>(size + payload_length));
  // Bytes 6 and 7 are always written as zero, and ParseFrame never reads them.
  StoreLe16(out + 6, 0);
  StoreLe32(out + 8, header.sequence);
  if (size == kFrameHeaderSize) {
    StoreLe32(out + 12, header.status);
    StoreLe32(out + 16, header.extra);
  }
  return size;
}

bool ParseFrame(const uint8_t* frame, size_t length, PTFrameHeader* header,
                const uint8_t** payload, size_t* payload_length) {
  if (frame == nullptr || length < kNotificationHeaderSize) return false;
  PTFrameHeader h;
  h.version = LoadLe16(frame);
  h.kind = LoadLe16(frame + 2);
  // Kept as read: the payload length below comes from the received length, not from this word.
  h.length = LoadLe16(frame + 4);
  h.sequence = LoadLe32(frame + 8);
  if (h.version != kFrameVersion || h.kind < kFrameRequest || h.kind > kFrameAcknowledgement)
    return false;
  const size_t size = FrameHeaderSize(h.kind);
  if (length < size) return false;
  if (size == kFrameHeaderSize) {
    h.status = LoadLe32(frame + 12);
    h.extra = LoadLe32(frame + 16);
  }
  *header = h;
  *payload = frame + size;
  *payload_length = length - size;
  return true;
}

uint32_t SequenceCounter::Next(uint32_t (*tick)(void*), void* tick_context) {
  if (!seeded_) {
    // Seeded from the tick; a tick of 0 is read again (a bounded number of times).
    for (int i = 0; i < 1000 && value_ == 0; ++i) value_ = tick(tick_context);
    seeded_ = true;
  }
  ++value_;
  // Example: a first tick of 0xFFFFFFFF wraps to 0 here and becomes 1. A tick still 0 after 1000
  // reads also gives 1.
  if (value_ == 0) value_ = 1;
  return value_;
}

}  // namespace zp
