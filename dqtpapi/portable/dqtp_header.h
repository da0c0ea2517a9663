// The 20-byte packet header in front of every control-protocol packet, big-endian on the
// wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dqtp {

inline constexpr size_t kHeaderSize = 20;
inline constexpr uint16_t kMagic = 0xCDCA;
inline constexpr uint8_t kVersion = 0x10;
inline constexpr uint8_t kRequestClass = 4;
inline constexpr uint16_t kOpEventReport = 10;

// Coder results.
enum CoderResult : int {
  kCoderDone = 0,
  kCoderInvalidArgument = 1,
  kCoderMalformedPacket = 2,
  kCoderNoOpRow = 3,
  kCoderBadField = 4,
  kCoderUnknownId = 5,
  kCoderShortData = 6,
  kCoderNoMemory = 7,
  kCoderBufferTooSmall = 8,
};

// The header record: the nine wire fields in host byte order.
struct DqtpHeader {
  uint16_t magic;
  uint8_t version;
  uint8_t message_class;
  uint16_t op;
  uint16_t sequence;
  uint16_t data_length;
  uint32_t target0;
  uint32_t target1;
  uint16_t status;
};

// Header field numbers.
enum HeaderField : int {
  kFieldMagic = 0,
  kFieldVersion = 1,
  kFieldClass = 2,
  kFieldOp = 3,
  kFieldSequence = 4,
  kFieldDataLength = 5,
  kFieldTarget0 = 6,
  kFieldTarget1 = 7,
  kFieldStatus = 8,
};

// A request header: magic, version 0x10, class 4, the op code, sequence 0, the target.
DqtpHeader MakeRequestHeader(uint16_t op, uint32_t target0, uint32_t target1);

// True when the packet starts with the magic, carries a version with a coder row and holds
// a whole header.
bool HasKnownHeader(const uint8_t* packet, size_t length);

// Header coder operations. Field access by number: 0 and 1 directly, 2 to 8 through the
// version's row; other numbers give kCoderBadField. Packet access fails with
// kCoderMalformedPacket when the packet has no known header.
int ReadField(const DqtpHeader& header, int field, uint32_t* value);
int WriteField(DqtpHeader* header, int field, uint32_t value);
int ReadPacketField(const uint8_t* packet, size_t length, int field, uint32_t* value);
int WritePacketField(uint8_t* packet, size_t length, int field, uint32_t value);
void EncodeHeader(const DqtpHeader& header, uint8_t* out);  // 20 bytes
int DecodeHeader(const uint8_t* packet, size_t length, DqtpHeader* header);

}  // namespace dqtp
