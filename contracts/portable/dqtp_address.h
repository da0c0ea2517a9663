// Field access to a DqtpAddress by type, and the comparison each transport uses.
#pragma once

#include <cstdint>
#include <cstring>

#include "contracts/portable/dqtp_records.h"

namespace dqtp {

// Types 1, 2: IPv4 address (network byte order, as stored in a socket address) at 4,
// port in host order at 8.
inline uint32_t AddressIp(const DqtpAddress& a) {
  uint32_t v;
  std::memcpy(&v, a.data, 4);
  return v;
}
inline uint16_t AddressPort(const DqtpAddress& a) {
  uint16_t v;
  std::memcpy(&v, a.data + 4, 2);
  return v;
}
inline void SetAddressIp(DqtpAddress* a, uint32_t ip) { std::memcpy(a->data, &ip, 4); }
inline void SetAddressPort(DqtpAddress* a, uint16_t port) { std::memcpy(a->data + 4, &port, 2); }
inline DqtpAddress UdpAddress(const uint8_t ip[4], uint16_t port) {
  DqtpAddress a{};
  a.type = kAddressUdp;
  std::memcpy(a.data, ip, 4);
  SetAddressPort(&a, port);
  return a;
}

// Types 3, 4, 5: node at 4 (6 bytes), network at 10 (4 bytes), socket in host order at 14.
inline const uint8_t* IpxNode(const DqtpAddress& a) { return a.data; }
inline const uint8_t* IpxNetwork(const DqtpAddress& a) { return a.data + 6; }
inline uint16_t IpxSocket(const DqtpAddress& a) {
  uint16_t v;
  std::memcpy(&v, a.data + 10, 2);
  return v;
}
inline void SetIpxSocket(DqtpAddress* a, uint16_t s) { std::memcpy(a->data + 10, &s, 2); }

// Type 6: socket id byte at 4, 16-byte NUL-padded port name at 5.
inline uint8_t PortSocketId(const DqtpAddress& a) { return a.data[0]; }
inline const char* PortName(const DqtpAddress& a) { return reinterpret_cast<const char*>(a.data + 1); }
inline constexpr size_t kPortNameSize = 16;

// Type 10: a local event receiver, the callback and its context, pointer-sized, one behind
// the other from offset 4.
inline DqtpCallback ReceiverCallback(const DqtpAddress& a) {
  DqtpCallback cb;
  std::memcpy(&cb, a.data, sizeof cb);
  return cb;
}
inline uintptr_t ReceiverContext(const DqtpAddress& a) {
  uintptr_t c;
  std::memcpy(&c, a.data + sizeof(DqtpCallback), sizeof c);
  return c;
}
inline DqtpAddress LocalReceiverAddress(DqtpCallback cb, uintptr_t context) {
  DqtpAddress a{};
  a.type = kAddressLocalReceiver;
  std::memcpy(a.data, &cb, sizeof cb);
  std::memcpy(a.data + sizeof cb, &context, sizeof context);
  return a;
}
static_assert(sizeof(DqtpCallback) + sizeof(uintptr_t) <= 20, "receiver fits the address");

// Same address by type: UDP (1, 2) type, address and port; IPX (3, 4, 5) type, node,
// network, socket; 1284.4 (6) type, socket id and port name. Other types never compare
// equal (no transport).
inline bool SameAddress(const DqtpAddress& a, const DqtpAddress& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case 1:
    case 2: return std::memcmp(a.data, b.data, 6) == 0;
    case 3:
    case 4:
    case 5: return std::memcmp(a.data, b.data, 12) == 0;
    case 6: return std::memcmp(a.data, b.data, 1 + kPortNameSize) == 0;
    default: return false;
  }
}

}  // namespace dqtp
