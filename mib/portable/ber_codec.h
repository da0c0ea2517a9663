// SNMPv1 Basic Encoding Rules: the encoder for GetRequest, GetNextRequest and SetRequest
// messages, and the decoders for GetResponse and Trap messages.
//
// Object identifiers are u16 sub-identifiers throughout the library; an identifier of a
// received message with a sub-identifier above 65535 is refused, never cut to 16 bits.
// Counter, Gauge and TimeTicks values of 0x80000000 and above use the 5-byte form with a
// leading zero byte, both ways, as BER requires for non-negative numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/mib_types.h"

namespace zp {

using Oid = std::vector<uint16_t>;

inline constexpr size_t kMaxBuiltMessage = 512;      // the encoder's message buffers
inline constexpr size_t kMaxOidContentBytes = 100;   // encoded identifier content
inline constexpr size_t kMaxNameSubIds = 50;         // names in received bindings
inline constexpr size_t kMaxOidValueSubIds = 250;    // identifier values received
inline constexpr size_t kMaxStringValue = 500;       // byte values received
// Received datagrams are read into a buffer of this size: real agents answer with more
// than 512 bytes, and the decoders' own limits bound what is kept.
inline constexpr size_t kReceiveBufferSize = 65536;

// A value to encode: numbers as 4 little-endian bytes, byte types as their bytes, an
// identifier as sub-identifiers (oid), NULL with no bytes.
struct BerValue {
  uint8_t tag;
  const uint8_t* bytes;
  size_t length;
  const uint16_t* oid;
  size_t oid_count;
};

// A number as values carry it: 4 little-endian bytes.
inline std::vector<uint8_t> NumberBytes(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  StoreLe32(bytes.data(), value);
  return bytes;
}

// --- encoding -------------------------------------------------------------------------
size_t LengthFieldSize(size_t length);  // 1, 2 or 3 bytes (lengths up to 65535)
void AppendLength(std::vector<uint8_t>& out, size_t length);
// Shortest two's-complement INTEGER element; unsigned tags keep a leading zero byte when
// the top bit is set (5 content bytes for 0x80000000 and above).
void AppendNumber(std::vector<uint8_t>& out, uint8_t tag, uint32_t value);
// OBJECT IDENTIFIER element; kMibEncodeFailed when fewer than two sub-identifiers, a first
// arc above 2, a second arc of 40 or more under arcs 0 and 1, or content above 100 bytes.
int32_t AppendOid(std::vector<uint8_t>& out, const uint16_t* ids, size_t count);
// One binding SEQUENCE {name, value}. kMibValueNotConvertible for a value of another tag
// or a number not 4 bytes long, a BOOLEAN not 1 byte; kMibEncodeFailed for identifiers.
int32_t AppendBinding(std::vector<uint8_t>& out, const uint16_t* name, size_t name_count,
                      const BerValue& value);
// The whole message around a binding list's content: SEQUENCE {version 0, community,
// PDU {request id, 0, 0, SEQUENCE {bindings}}}. kMibEncodeFailed above 512 bytes or for a
// community longer than 255 bytes.
int32_t EncodeMessage(uint8_t pdu, const uint8_t* community, size_t community_length,
                      int32_t request_id, const uint8_t* bindings, size_t bindings_length,
                      std::vector<uint8_t>& out);
// Exact size of that message from the list content length L, community length C and
// request id; 0 when L or C is 0.
size_t MessageSize(size_t list_length, size_t community_length, int32_t request_id);

// --- decoding -------------------------------------------------------------------------
struct DecodedBinding {
  Oid name;
  uint8_t tag = 0;
  std::vector<uint8_t> bytes;  // numbers: 4 bytes little-endian; NULL: one zero byte
  Oid oid;                     // the value of an OBJECT IDENTIFIER
};

struct DecodedResponse {
  std::vector<uint8_t> community;
  int32_t request_id = 0;
  int32_t error_status = 0;
  int32_t error_index = 0;
  std::vector<DecodedBinding> bindings;
};

struct DecodedTrap {
  std::vector<uint8_t> community;
  Oid enterprise;
  int32_t generic = 0;
  int32_t specific = 0;
  uint32_t time_stamp = 0;
  std::vector<DecodedBinding> bindings;
};

enum class DecodeStatus {
  kOk,
  kBadMessage,   // not a v1 GetResponse, or its header does not decode: dropped
  kBadBindings,  // header and request id decoded, a binding did not
};

DecodeStatus DecodeGetResponse(const uint8_t* data, size_t size, DecodedResponse& out);
bool DecodeTrap(const uint8_t* data, size_t size, DecodedTrap& out);

}  // namespace zp
