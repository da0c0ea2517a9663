/*
 * Converts a DeviceAddressPair to and from its packed 34-byte form, and compares two pairs' first
 * socket addresses by a rule chosen by their shared family.
 */
#include "contracts/portable/device_address.h"

#include <cstring>

namespace zp {

DeviceAddressPair LoadDeviceAddressPair(const uint8_t* bytes) {
  DeviceAddressPair pair{};
  // Built byte by byte so the value is little-endian on any host: bytes 0x06 0x00 give kind 6.
  pair.kind = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  std::memcpy(pair.address, bytes + 2, sizeof(pair.address));
  std::memcpy(pair.second, bytes + 18, sizeof(pair.second));
  return pair;
}

void StoreDeviceAddressPair(const DeviceAddressPair& pair, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(pair.kind);
  bytes[1] = static_cast<uint8_t>(pair.kind >> 8);
  std::memcpy(bytes + 2, pair.address, sizeof(pair.address));
  std::memcpy(bytes + 18, pair.second, sizeof(pair.second));
}

bool SameDeviceAddress(const DeviceAddressPair& a, const DeviceAddressPair& b) {
  const uint16_t family = a.Family();
  if (family != b.Family()) return false;
  const uint8_t* data_a = a.Data();
  const uint8_t* data_b = b.Data();
  if (family == kFamilyInet) return std::memcmp(data_a + 2, data_b + 2, 4) == 0;  // after the port
  if (family == kFamilyIpx) return std::memcmp(data_a, data_b, 10) == 0;
  if (family < kFamilyLocalPortFirst) return std::memcmp(data_a, data_b, 14) == 0;
  // Byte 0 is the port and byte 1 the sub-number, with 0 meaning none. For example, {3,1} against
  // {3,2} differs here, while {3,0} against {3,2} falls through and matches on the port alone.
  if (data_a[1] != 0 && data_b[1] != 0) return data_a[0] == data_b[0] && data_a[1] == data_b[1];
  return data_a[0] == data_b[0];
}

}  // namespace zp
