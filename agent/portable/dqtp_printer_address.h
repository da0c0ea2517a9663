// Where a control-protocol device reaches its printer: the library's address for the
// device's address pair (UDP port 47545 of a network printer, which a TCP pair also names;
// IPX socket 47545; an IEEE 1284.4 link to a local port, "LPT<n>" with the peripheral's
// socket), the size of the lists the device asks for, and the printer's address as its jobs
// show it. An address pair of any other kind gives no address: the device cannot bind.
#pragma once

#include <cstdint>

#include "contracts/portable/device_address.h"
#include "contracts/portable/dqtp_api.h"

namespace zp {

inline constexpr uint32_t kDqtpPort = 47545;

struct DqtpPrinterAddress {
  dqtp::DqtpAddress address{};
  uint16_t list_size = 512;  // 1024 over IEEE 1284.4
  char job_address[32] = {};  // dotted IPv4, or the port's name; empty for IPX
};

DqtpPrinterAddress DqtpPrinterAddressOf(const DeviceAddressPair& pair);

}  // namespace zp
