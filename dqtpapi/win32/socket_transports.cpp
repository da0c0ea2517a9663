/*
 * Provides UDP and IPX datagram transports over Windows Sockets. Both share a SocketLayer that
 * starts Winsock once and remembers a failed start until Cleanup. Each Open starts the layer and
 * writes the remote socket address into ep.peer. It then creates a datagram socket, binds it to
 * the local address, makes it non-blocking and writes the bound address back into ep.local. Send
 * writes the whole buffer as one datagram to ep.peer. ReceiveDatagram discards datagrams from
 * other senders and returns 1 with a datagram, 0 when none is waiting and -1 on error. ep.socket
 * holds 0 while closed.
 */
#include "dqtpapi/win32/socket_transports.h"

#include <winsock.h>
#include <wsipx.h>
#include <wsnwlink.h>

#include <cstring>

#include "base/win32/winsock_startup.h"
#include "contracts/portable/dqtp_address.h"

namespace dqtp {
namespace {

// Receive buffer size. A datagram that does not fit raises WSAEMSGSIZE and is skipped.
constexpr size_t kDatagramMax = 65536;
// Datagrams from other senders dropped in one receive before it gives up for this tick.
constexpr int kForeignDatagramsPerRead = 64;

SOCKET SocketOf(const EndPoint& ep) { return static_cast<SOCKET>(ep.socket); }
// A socket is open unless it is 0 or all ones, the INVALID_SOCKET value.
bool IsOpen(const EndPoint& ep) { return ep.socket != 0 && ep.socket != ~uintptr_t{0}; }

template <typename Addr>
Addr& Peer(EndPoint& ep) {
  // The peer bytes must be large enough to hold the address structure, checked at compile time.
  static_assert(sizeof(Addr) <= sizeof(ep.peer));
  return *reinterpret_cast<Addr*>(ep.peer);
}

void CloseSocket(EndPoint& ep) {
  if (IsOpen(ep)) closesocket(SocketOf(ep));
  // Resetting to 0 makes a second Close, or a Send after Close, see a closed socket.
  ep.socket = 0;
}

// The local IPv4 address the printer should send events to: the interface the system
// would use to reach the printer, else the first address of the computer's own name.
uint32_t OutgoingAddress(const sockaddr_in& remote) {
  // Connecting a UDP socket sends nothing. It only fixes the route, so getsockname reports the
  // local interface that would be used.
  SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (probe != INVALID_SOCKET) {
    sockaddr_in local{};
    int length = sizeof local;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr) {
      closesocket(probe);
      return local.sin_addr.s_addr;
    }
    closesocket(probe);
  }
  char name[64] = {};
  // Passing one byte less than the buffer keeps a terminating zero even if the name is cut short.
  if (gethostname(name, sizeof name - 1) == 0) {
    hostent* host = gethostbyname(name);
    // Only a 4-byte IPv4 address is taken. It is copied as stored, in network byte order.
    if (host && host->h_addr_list && host->h_addr_list[0] && host->h_length == 4) {
      uint32_t ip;
      std::memcpy(&ip, host->h_addr_list[0], 4);
      return ip;
    }
  }
  // 0 when both ways fail.
  return 0;
}

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

// Reads datagrams until one comes from the peer; the socket is non-blocking, so an empty
// queue answers at once (an empty datagram is read like any other and never blocks the
// queue behind it).
template <typename Addr, typename SamePeer>
int ReceiveFromPeer(EndPoint& ep, std::vector<uint8_t>* out, SamePeer same) {
  if (!IsOpen(ep)) return -1;
  // Grown to the largest size so any datagram fits. It is cut to the received length on success.
  out->resize(kDatagramMax);
  // Bounds the work per call. After 64 foreign or oversized datagrams in a row it returns 0, and
  // anything still queued waits for the next call.
  for (int i = 0; i < kForeignDatagramsPerRead; ++i) {
    Addr from{};
    int from_length = sizeof from;
    int got = recvfrom(SocketOf(ep), reinterpret_cast<char*>(out->data()), static_cast<int>(out->size()), 0,
                       reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got == SOCKET_ERROR) {
      int error = WSAGetLastError();
      // An empty queue on the non-blocking socket gives 0, meaning nothing to read.
      if (error == WSAEWOULDBLOCK) return 0;
      if (error == WSAEMSGSIZE) continue;  // larger than any packet: not ours to frame
      return -1;
    }
    // Datagrams whose source differs from the stored peer are dropped.
    if (!same(from, Peer<Addr>(ep))) continue;
    out->resize(static_cast<size_t>(got));
    return 1;
  }
  return 0;
}

// The whole packet in one datagram to the peer.
template <typename Addr>
bool SendToPeer(EndPoint& ep, const uint8_t* bytes, size_t length) {
  if (!IsOpen(ep)) return false;
  const Addr& remote = Peer<Addr>(ep);
  // Succeeds only when every byte went out in the one datagram.
  return sendto(SocketOf(ep), reinterpret_cast<const char*>(bytes), static_cast<int>(length), 0,
                reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == static_cast<int>(length);
}

}  // namespace

void SocketTransport::Close(EndPoint& ep) { CloseSocket(ep); }

bool SocketLayer::Start() {
  // failed_ is checked first, so a failed start is not retried until Cleanup.
  if (failed_) return false;
  if (started_) return true;
  if (!zp::StartWinsock()) {
    failed_ = true;
    return false;
  }
  started_ = true;
  return true;
}

void SocketLayer::Cleanup() {
  if (started_) zp::StopWinsock();
  // Clearing both flags makes the next Start call StartWinsock again.
  started_ = failed_ = false;
}

// ---- UDP --------------------------------------------------------------------------------------
bool UdpTransport::Open(EndPoint& ep) {
  // Marks the end point closed before any step can fail.
  ep.socket = 0;
  if (!layer_.Start()) return false;
  sockaddr_in& remote = Peer<sockaddr_in>(ep);
  remote = {};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(AddressPort(ep.remote));
  remote.sin_addr.s_addr = AddressIp(ep.remote);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  ep.socket = static_cast<uintptr_t>(s);
  sockaddr_in local{};
  // The local port stays 0, so the system picks one and getsockname reads it back.
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = AddressIp(ep.local);
  int length = sizeof local;
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0 || !SetNonBlocking(s)) {
    CloseSocket(ep);
    return false;
  }
  SetAddressPort(&ep.local, ntohs(local.sin_port));
  // A wildcard bind reads back as address 0, so the outgoing interface toward the printer is
  // reported instead.
  SetAddressIp(&ep.local, local.sin_addr.s_addr ? local.sin_addr.s_addr : OutgoingAddress(remote));
  return true;
}

bool UdpTransport::Send(EndPoint& ep, const uint8_t* bytes, size_t length) {
  return SendToPeer<sockaddr_in>(ep, bytes, length);
}

int UdpTransport::ReceiveDatagram(EndPoint& ep, std::vector<uint8_t>* out) {
  return ReceiveFromPeer<sockaddr_in>(ep, out, [](const sockaddr_in& a, const sockaddr_in& b) {
    // Both the address and the port must match, compared in network byte order.
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
  });
}

// ---- IPX ----------------------------------------------------------------------------------------
bool IpxTransport::Open(EndPoint& ep) {
  ep.socket = 0;
  if (!layer_.Start()) return false;
  SOCKADDR_IPX& remote = Peer<SOCKADDR_IPX>(ep);
  remote = {};
  remote.sa_family = AF_IPX;
  std::memcpy(remote.sa_netnum, IpxNetwork(ep.remote), 4);
  std::memcpy(remote.sa_nodenum, IpxNode(ep.remote), 6);
  remote.sa_socket = htons(IpxSocket(ep.remote));
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  if (s == INVALID_SOCKET) return false;
  ep.socket = static_cast<uintptr_t>(s);
  int packet_type = 4;
  SOCKADDR_IPX local{};
  local.sa_family = AF_IPX;
  std::memcpy(local.sa_netnum, IpxNetwork(ep.local), 4);
  std::memcpy(local.sa_nodenum, IpxNode(ep.local), 6);
  local.sa_socket = htons(IpxSocket(ep.local));
  int length = sizeof local;
  // The packet type is set before bind. Any failure among these four steps closes the socket.
  if (setsockopt(s, NSPROTO_IPX, IPX_PTYPE, reinterpret_cast<const char*>(&packet_type), sizeof packet_type) != 0 ||
      bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0 || !SetNonBlocking(s)) {
    CloseSocket(ep);
    return false;
  }
  // ep.local stores the node first (6 bytes), then the network (4 bytes), the reverse of
  // SOCKADDR_IPX's order.
  std::memcpy(ep.local.data, local.sa_nodenum, 6);
  std::memcpy(ep.local.data + 6, local.sa_netnum, 4);
  SetIpxSocket(&ep.local, ntohs(local.sa_socket));
  return true;
}

bool IpxTransport::Send(EndPoint& ep, const uint8_t* bytes, size_t length) {
  return SendToPeer<SOCKADDR_IPX>(ep, bytes, length);
}

int IpxTransport::ReceiveDatagram(EndPoint& ep, std::vector<uint8_t>* out) {
  return ReceiveFromPeer<SOCKADDR_IPX>(ep, out, [](const SOCKADDR_IPX& a, const SOCKADDR_IPX& b) {
    // A datagram matches only when network, node and socket all equal the peer's.
    return std::memcmp(a.sa_netnum, b.sa_netnum, 4) == 0 && std::memcmp(a.sa_nodenum, b.sa_nodenum, 6) == 0 &&
           a.sa_socket == b.sa_socket;
  });
}

}  // namespace dqtp
