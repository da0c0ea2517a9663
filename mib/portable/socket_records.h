// Bookkeeping of the transports' socket records (the session numbers 1 to 64) and of the
// shared sockets on which one-peer sessions sit, up to 32 peers of distinct hosts each.
// The sockets themselves are the platform side's; sockets are named here by an opaque
// handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zp {

inline constexpr uint32_t kSocketRecords = 64;
inline constexpr size_t kPeersPerSharedSocket = 32;

// Places 1 to 64. A search starts after the place taken last and wraps around, so a free
// place below it is found too.
class SocketRecordPlaces {
 public:
  uint32_t Take();  // 0 when all 64 are taken
  void Free(uint32_t number);
  bool InUse(uint32_t number) const { return number >= 1 && number <= kSocketRecords && used_[number - 1]; }

 private:
  bool used_[kSocketRecords] = {};
  uint32_t last_ = 0;
};

// The host part of a socket address that peers of one shared socket must not share:
// family 2 the IPv4 address (bytes 4 to 7), family 6 the node number (bytes 6 to 11).
// Empty for other families.
std::vector<uint8_t> PeerHost(const uint8_t address[16]);

class SharedSockets {
 public:
  // The socket a new one-peer record joins: the first shared socket with a free place and
  // no peer of the same host. Its address takes that place. False when none can take it:
  // the caller makes a socket and calls Add.
  bool Join(const uint8_t address[16], uintptr_t* socket);
  // A new shared socket with the address as its peer 0.
  void Add(uintptr_t socket, const uint8_t address[16]);
  // Clears the peer's place. *last tells the caller to close the socket (it is removed
  // here). False when the socket or peer is unknown.
  bool Leave(uintptr_t socket, const uint8_t address[16], bool* last);
  size_t sockets() const { return sockets_.size(); }

 private:
  struct Shared {
    uintptr_t socket;
    std::vector<std::vector<uint8_t>> peers;  // 16-byte addresses; empty = free place
  };
  std::vector<Shared> sockets_;
};

}  // namespace zp
