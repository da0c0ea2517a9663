/*
 * Checks, kind by kind, the library address, list size and job address derived from an address
 * pair. Only the leading bytes of the address's data are compared.
 */
#include "agent/portable/dqtp_printer_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/tests/printer_addresses.h"

namespace zp {
namespace {

TEST(DqtpPrinterAddress, ByAddressKind) {
  // The IEEE 1284.4 case is an LPT pair relabelled. Byte 3 of its address reaches
  // DqtpPrinterAddressOf as data[1], the socket.
  DeviceAddressPair lpt2 = testing::LptAddress(2);
  lpt2.kind = kAddressLocalControlProtocol;
  lpt2.address[3] = 0x1F;  // the peripheral's socket
  DeviceAddressPair ipx{};
  ipx.kind = kAddressIpx;
  ipx.address[0] = 6;
  // IPX address bytes 2..11 hold 1..10: network 1-4, node 5-10. The expected data therefore puts
  // 5..10 first, then 1..4, then the socket.
  for (int i = 0; i < 10; ++i) ipx.address[2 + i] = static_cast<uint8_t>(i + 1);
  DeviceAddressPair job_language = lpt2;
  // Same bytes as the IEEE 1284.4 case, but a kind with no case, so only the defaults come back.
  job_language.kind = kAddressLocalJobLanguage;
  const struct {
    const char* name;
    DeviceAddressPair pair;
    uint16_t type;
    std::vector<uint8_t> data;  // the leading bytes of the address's data
    uint16_t list_size;
    const char* job_address;
  } cases[] = {
      {"UDP", testing::InetAddress(10, 0, 0, 5), 2, {10, 0, 0, 5, 0xB9, 0xB9}, 512, "10.0.0.5"},
      {"TCP: the same UDP port", testing::InetAddress(10, 0, 0, 6, 0, kAddressTcp), 2,
       {10, 0, 0, 6, 0xB9, 0xB9}, 512, "10.0.0.6"},
      {"IEEE 1284.4 on LPT2", lpt2, 6, {0x1F, 'L', 'P', 'T', '2', 0}, 1024, "LPT2"},
      {"IPX: node, network, socket", ipx, 3, {5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 0xB9, 0xB9}, 512,
       ""},
      {"job-language port: no address", job_language, 0, {0, 0}, 512, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DqtpPrinterAddress p = DqtpPrinterAddressOf(c.pair);
    EXPECT_EQ(p.address.type, c.type);
    // Compares only as many bytes as the case lists; 0xB9, 0xB9 is port 47545.
    EXPECT_EQ(std::vector<uint8_t>(p.address.data, p.address.data + c.data.size()), c.data);
    EXPECT_EQ(p.list_size, c.list_size);
    // Empty for IPX and the unhandled kind, since neither case writes job_address.
    EXPECT_EQ(std::string(p.job_address), c.job_address);
  }
}

}  // namespace
}  // namespace zp
