// The transport's end-point address and the application header of every message.
// Both have fixed layouts: the same bytes in memory and on the wire (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/portable/byte_io.h"

namespace zp {

// A transport end-point: a computer name and an end-point id. "." names the own computer
// in mailslot paths, "*" every computer. The agent's service end-point is id 2; ids chosen
// automatically are 2001..65535.
struct PTAddress {
  char computer[16];  // NUL-terminated, at most 15 characters
  uint32_t id;

  // Copies name (cut to 15 bytes) and stores id; id 0 picks an automatic id 2001..65535
  // from the low 16 bits of the tick count (Win32 builds only).
  void Set(const char* name, uint32_t new_id);
  // Used when a record holding an address is destroyed.
  void ClearId() { id = 0; }

  // Equal when the ids are equal and the names are equal byte for byte.
  friend bool operator==(const PTAddress& a, const PTAddress& b) {
    return a.id == b.id && std::strncmp(a.computer, b.computer, sizeof(a.computer)) == 0;
  }
};
static_assert(sizeof(PTAddress) == 20);

inline constexpr uint32_t kAgentServiceEndpoint = 2;
inline constexpr uint32_t kFirstAutomaticEndpoint = 2001;

// The id tried after an automatic id that is taken: the next one, 0xFFFF wrapping to 2001.
inline uint32_t NextAutomaticEndpoint(uint32_t id) {
  return id >= 0xFFFF ? kFirstAutomaticEndpoint : id + 1;
}
inline constexpr uint32_t kMessageMarker = 0x2000;
inline constexpr uint32_t kReplyCodeBit = 0x20000000;
inline constexpr uint32_t kNotifyCodeBit = 0x40000000;

// The 60-byte header at the start of every transport message.
struct PTMessageHeader {
  uint32_t marker;     // always kMessageMarker
  uint32_t code;       // request code; replies | kReplyCodeBit, notifications | kNotifyCodeBit
  uint32_t id1;        // first object id; in replies and notifications the agent's start tick
  uint32_t id2;        // second object id, as a rule the object handle
  char text[32];       // NUL-terminated, at most 31 characters; all zero when absent
  uint32_t param;      // parameter; in a reply the sequence number of the request answered
  uint32_t result;     // notification result word; 0 in requests and replies
  uint32_t list_count; // property lists that follow
};
static_assert(sizeof(PTMessageHeader) == 60);
static_assert(offsetof(PTMessageHeader, text) == 16 && offsetof(PTMessageHeader, param) == 48);

// Reads a header from the first 60 bytes of message; the text always ends with a NUL.
inline PTMessageHeader LoadMessageHeader(const uint8_t* message) {
  PTMessageHeader h{};
  h.marker = LoadLe32(message);
  h.code = LoadLe32(message + 4);
  h.id1 = LoadLe32(message + 8);
  h.id2 = LoadLe32(message + 12);
  std::memcpy(h.text, message + 16, sizeof(h.text));
  h.text[sizeof(h.text) - 1] = '\0';
  h.param = LoadLe32(message + 48);
  h.result = LoadLe32(message + 52);
  h.list_count = LoadLe32(message + 56);
  return h;
}

}  // namespace zp
