// Transport frames: the header every datagram of a channel starts with, and the
// process-wide sequence counters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

inline constexpr uint16_t kFrameVersion = 2;
enum FrameKind : uint16_t {
  kFrameRequest = 1,
  kFrameReply = 2,
  kFrameNotification = 3,
  kFrameAcknowledgement = 4,
};
inline constexpr size_t kFrameHeaderSize = 20;
inline constexpr size_t kNotificationHeaderSize = 12;

struct PTFrameHeader {
  uint16_t version = kFrameVersion;
  uint16_t kind = 0;
  uint16_t length = 0;  // header + payload, as sent; not trusted on receipt
  uint32_t sequence = 0;
  uint32_t status = 0;  // replies only
  uint32_t extra = 0;   // replies only
};

inline size_t FrameHeaderSize(uint16_t kind) {
  return kind == kFrameNotification ? kNotificationHeaderSize : kFrameHeaderSize;
}

// Writes the header for a payload of payload_length bytes; returns the header size.
size_t StoreFrameHeader(const PTFrameHeader& header, size_t payload_length, uint8_t* out);

// Reads a frame; false when it is shorter than its kind's header, its version is not 2 or
// its kind is unknown. The payload is what follows the header.
bool ParseFrame(const uint8_t* frame, size_t length, PTFrameHeader* header,
                const uint8_t** payload, size_t* payload_length);

// A sequence counter: seeded from the tick at first use (again while the tick reads 0),
// incremented before use, never 0.
class SequenceCounter {
 public:
  uint32_t Next(uint32_t (*tick)(void*), void* tick_context);
  void Reset(uint32_t value) { value_ = value; seeded_ = true; }

 private:
  uint32_t value_ = 0;
  bool seeded_ = false;
};

}  // namespace zp
