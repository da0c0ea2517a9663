#include "contracts/portable/device_address.h"

#include <cstring>

namespace zp {

DeviceAddressPair LoadDeviceAddressPair(const uint8_t* bytes) {
  DeviceAddressPair pair{};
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
  const uint8_t* x = a.Data();
  const uint8_t* y = b.Data();
  if (family == kFamilyInet) return std::memcmp(x + 2, y + 2, 4) == 0;  // after the port
  if (family == kFamilyIpx) return std::memcmp(x, y, 10) == 0;
  if (family < kFamilyLocalPortFirst) return std::memcmp(x, y, 14) == 0;
  if (x[1] != 0 && y[1] != 0) return x[0] == y[0] && x[1] == y[1];
  return x[0] == y[0];
}

}  // namespace zp
