/*
 * Turns a device's address pair into the library's address for its kind, the size of the lists to
 * ask for, and the job address. Each case fills only the fields it needs. A kind with no case
 * returns the zero-initialised address and the defaults.
 */
#include "agent/portable/dqtp_printer_address.h"

#include <cstdio>
#include <cstring>

#include "base/portable/text_routines.h"
#include "contracts/portable/dqtp_address.h"

namespace zp {

DqtpPrinterAddress DqtpPrinterAddressOf(const DeviceAddressPair& pair) {
  DqtpPrinterAddress out;
  dqtp::DqtpAddress& a = out.address;
  const uint8_t* data = pair.Data();
  switch (pair.kind) {
    case kAddressTcp:
    case kAddressUdp:
      a.type = dqtp::kAddressUdp;
      std::memcpy(a.data, data + 2, 4);
      // kDqtpPort 47545 is 0xB9B9, the two bytes the test expects after the octets.
      dqtp::SetAddressPort(&a, kDqtpPort);
      std::snprintf(out.job_address, sizeof out.job_address, "%u.%u.%u.%u", data[2], data[3],
                    data[4], data[5]);
      break;
    case kAddressIpx:
      a.type = dqtp::kAddressIpx;
      // The library's order is node first, then network, the reverse of the pair's. job_address
      // stays empty.
      std::memcpy(a.data, data + 4, 6);  // node
      std::memcpy(a.data + 6, data, 4);  // network
      dqtp::SetIpxSocket(&a, kDqtpPort);
      break;
    case kAddressLocalControlProtocol:
      a.type = dqtp::kAddress1284;
      // data[1] is the peripheral's socket and data[0] the port number, so socket 0x1F on port 2
      // gives 0x1F followed by "LPT2".
      a.data[0] = data[1];
      std::snprintf(reinterpret_cast<char*>(a.data + 1), dqtp::kPortNameSize, "LPT%u", data[0]);
      CopyTextCut(out.job_address, sizeof out.job_address, dqtp::PortName(a));
      out.list_size = 1024;
      break;
    // The address keeps type 0 and the job address stays empty.
    default: break;
  }
  return out;
}

}  // namespace zp
