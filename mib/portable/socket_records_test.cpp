#include "mib/portable/socket_records.h"

#include <gtest/gtest.h>

namespace zp {
namespace {

TEST(SocketRecordPlaces, SearchWrapsAround) {
  SocketRecordPlaces places;
  for (uint32_t n = 1; n <= 64; ++n) ASSERT_EQ(places.Take(), n);
  EXPECT_EQ(places.Take(), 0u);
  places.Free(5);
  places.Free(40);
  EXPECT_EQ(places.Take(), 5u);   // below the last place taken: found after wrapping
  EXPECT_EQ(places.Take(), 40u);
  EXPECT_TRUE(places.InUse(40));
  places.Free(40);
  EXPECT_FALSE(places.InUse(40));
  EXPECT_FALSE(places.InUse(0));
}

// A UDP socket address: family 2, port 161, 127.0.0.host.
struct Udp {
  explicit Udp(uint8_t host) : bytes{2, 0, 0, 161, 127, 0, 0, host} {}
  uint8_t bytes[16];
};

TEST(SharedSockets, PeersOfDistinctHostsShareUpTo32) {
  SharedSockets shared;
  uintptr_t socket = 0;
  Udp first(2);
  EXPECT_FALSE(shared.Join(first.bytes, &socket));  // none yet
  shared.Add(100, first.bytes);
  // Another host joins; the same host again needs a socket of its own.
  Udp second(3);
  ASSERT_TRUE(shared.Join(second.bytes, &socket));
  EXPECT_EQ(socket, 100u);
  Udp again(2);
  again.bytes[3] = 99;  // another port, same host
  EXPECT_FALSE(shared.Join(again.bytes, &socket));
  shared.Add(200, again.bytes);
  // 30 more hosts fill socket 100; the 33rd distinct host goes to the second socket.
  for (uint8_t host = 10; host < 40; ++host) {
    Udp peer(host);
    ASSERT_TRUE(shared.Join(peer.bytes, &socket));
    ASSERT_EQ(socket, 100u);
  }
  Udp thirty_third(50);
  ASSERT_TRUE(shared.Join(thirty_third.bytes, &socket));
  EXPECT_EQ(socket, 200u);
  // Leaving: the socket closes with its last peer.
  bool last = true;
  ASSERT_TRUE(shared.Leave(200, again.bytes, &last));
  EXPECT_FALSE(last) << "the socket closed while a peer still used it";
  ASSERT_TRUE(shared.Leave(200, thirty_third.bytes, &last));
  EXPECT_TRUE(last) << "the socket stayed open after its last peer left";

  EXPECT_EQ(shared.sockets(), 1u);
  EXPECT_FALSE(shared.Leave(200, thirty_third.bytes, &last));
  EXPECT_FALSE(shared.Leave(100, thirty_third.bytes, &last));
  // IPX peers are told apart by their node number.
  uint8_t ipx_a[16] = {6, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 0x90, 0x0F};
  uint8_t ipx_b[16] = {6, 0, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 0x90, 0x0F};
  EXPECT_EQ(PeerHost(ipx_a), PeerHost(ipx_b));  // another network, the same node
}

}  // namespace
}  // namespace zp
