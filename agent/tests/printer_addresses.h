// Printer addresses as the port list makes them, for the agent's tests: a network printer
// by its IPv4 address and a printer on a local parallel port.
#pragma once

#include <cstdint>

#include "contracts/portable/device_address.h"

namespace zp::testing {

// a.b.c.d, the port in network order (0: none given).
inline DeviceAddressPair InetAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                     uint16_t port = 0, uint16_t kind = kAddressUdp) {
  DeviceAddressPair p{};
  p.kind = kind;
  p.address[0] = static_cast<uint8_t>(kFamilyInet);
  p.address[2] = static_cast<uint8_t>(port >> 8);
  p.address[3] = static_cast<uint8_t>(port);
  p.address[4] = a, p.address[5] = b, p.address[6] = c, p.address[7] = d;
  return p;
}

// 127.0.0.last.
inline DeviceAddressPair LoopbackAddress(uint8_t last, uint16_t port = 0,
                                         uint16_t kind = kAddressUdp) {
  return InetAddress(127, 0, 0, last, port, kind);
}

// LPTn: of the local port monitor (family 0x9707), a job-language printer.
inline DeviceAddressPair LptAddress(uint8_t n) {
  DeviceAddressPair p{};
  p.kind = kAddressLocalJobLanguage;
  p.address[0] = static_cast<uint8_t>(kFamilyLocalPortFirst);
  p.address[1] = static_cast<uint8_t>(kFamilyLocalPortFirst >> 8);
  p.address[2] = n;  // the port number
  return p;
}

}  // namespace zp::testing
