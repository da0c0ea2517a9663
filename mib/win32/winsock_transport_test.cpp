// The SNMP transport's trap listener on Wine: its socket holds the trap port for itself.
// Binds UDP port 162, which needs root on Linux (the test bed runs as root).
#include "mib/win32/winsock_transport.h"

#include <gtest/gtest.h>

namespace zp {
namespace {

class NoDatagrams final : public DatagramReceiver {
 public:
  void OnRecordDatagram(uint32_t, const DeviceAddressPair*, const uint8_t*, size_t,
                        int32_t) override {}
};

// Windows NT's SO_EXCLUSIVEADDRUSE, which winsock.h does not name.
constexpr int kExclusiveAddressUse = ~SO_REUSEADDR;

// The listener's socket has exclusive use of its port, so no other local program can bind
// the trap port beside it, even one that asks to share the address.
TEST(WinsockTransport, TheTrapListenerHoldsItsPortExclusively) {
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  NoDatagrams receiver;
  WinsockTransport transport(receiver);
  uint16_t types[1] = {2};
  uint32_t states[1] = {};
  ASSERT_EQ(transport.Start(window, 1, types, states), 0);
  uint32_t number = 0;
  ASSERT_EQ(transport.OpenTrapListener(&number), 0) << "UDP port 162 in use or not allowed";

  const SOCKET listener = transport.RecordSocket(number);
  ASSERT_NE(listener, INVALID_SOCKET);
  BOOL exclusive = FALSE;
  int size = sizeof(exclusive);
  ASSERT_EQ(getsockopt(listener, SOL_SOCKET, kExclusiveAddressUse,
                       reinterpret_cast<char*>(&exclusive), &size),
            0)
      << WSAGetLastError();
  EXPECT_TRUE(exclusive) << "the listener's address is not for its exclusive use";

  SOCKET other = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(other, INVALID_SOCKET);
  BOOL share = TRUE;
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&share), sizeof(share));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(ServicePort("snmp-trap", 162));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  closesocket(other);

  EXPECT_EQ(transport.CloseRecord(number), 0);
  EXPECT_EQ(transport.RecordSocket(number), INVALID_SOCKET);
  transport.Stop();
  DestroyWindow(window);
}

}  // namespace
}  // namespace zp
