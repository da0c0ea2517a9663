// DeviceAddressPair: the 34-byte address of a printer the agent reaches by address (a
// network printer or a printer on a local port). Carried in requests and discovery records,
// so its layout is fixed: u16 address kind, then two 16-byte socket addresses (u16 family,
// 14 bytes of family data), the second copied through unchanged. Little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

// Address kinds.
inline constexpr uint16_t kAddressTcp = 6;
inline constexpr uint16_t kAddressUdp = 17;
inline constexpr uint16_t kAddressIpx = 1000;
inline constexpr uint16_t kAddressLocalJobLanguage = 262;
inline constexpr uint16_t kAddressLocalControlProtocol = 270;
inline constexpr uint16_t kAddressLocalUnidentified = 273;

// Socket address families the equality rules know.
inline constexpr uint16_t kFamilyInet = 2;
inline constexpr uint16_t kFamilyIpx = 6;
inline constexpr uint16_t kFamilyLocalPortFirst = 0x9707;  // local ports: this and above

struct DeviceAddressPair {
  uint16_t kind;
  uint8_t address[16];  // u16 family (little-endian), 14 data bytes
  uint8_t second[16];

  uint16_t Family() const { return static_cast<uint16_t>(address[0] | (address[1] << 8)); }
  const uint8_t* Data() const { return address + 2; }
};
static_assert(sizeof(DeviceAddressPair) == 34);
static_assert(offsetof(DeviceAddressPair, address) == 2 && offsetof(DeviceAddressPair, second) == 18);

inline constexpr size_t kDeviceAddressPairSize = 34;

// Reads and writes the packed form (exactly 34 bytes).
DeviceAddressPair LoadDeviceAddressPair(const uint8_t* bytes);
void StoreDeviceAddressPair(const DeviceAddressPair& pair, uint8_t* bytes);

// Equality of the socket addresses only (the kind is ignored): different families never;
// family 2 the IPv4 address (not the port); family 6 network number and node (not the
// socket); other families below 0x9707 all 14 data bytes; local ports (0x9707 and above)
// the port number, and the sub-number too when both have one. The local-port rule is not
// transitive: a port without sub-number equals the same port with any sub-number.
bool SameDeviceAddress(const DeviceAddressPair& a, const DeviceAddressPair& b);

}  // namespace zp
