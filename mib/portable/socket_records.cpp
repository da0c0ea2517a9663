/*
 * Keeps the bookkeeping for socket record numbers and shared sockets: a wrapping first-free search
 * over 64 places, and lists of the 16-byte peer addresses on each shared socket. Join places a new
 * one-peer record on an existing socket whose peers are all on other hosts. Add starts a socket
 * when Join finds none. Leave clears the place and reports when the socket has lost its last peer.
 */
#include "mib/portable/socket_records.h"

#include <cstring>

#include "base/portable/byte_io.h"

namespace zp {

uint32_t SocketRecordPlaces::Take() {
  for (uint32_t step = 1; step <= kSocketRecords; ++step) {
    // Maps step 1..64 onto the places after last_, wrapping: with last_ 64, step 1 gives 64 % 64 +
    // 1 = 1; with last_ 0 the search starts at 1.
    uint32_t number = (last_ + step - 1) % kSocketRecords + 1;
    if (!used_[number - 1]) {
      used_[number - 1] = true;
      last_ = number;
      return number;
    }
  }
  return 0;
}

void SocketRecordPlaces::Free(uint32_t number) {
  if (number >= 1 && number <= kSocketRecords) used_[number - 1] = false;
}

std::vector<uint8_t> PeerHost(const uint8_t address[16]) {
  // The family sits little-endian in bytes 0 and 1.
  uint16_t family = LoadLe16(address);
  if (family == 2) return std::vector<uint8_t>(address + 4, address + 8);
  if (family == 6) return std::vector<uint8_t>(address + 6, address + 12);
  // For any other family both hosts are empty and compare equal, so two such peers never join the
  // same socket.
  return {};
}

bool SharedSockets::Join(const uint8_t address[16], uintptr_t* socket) {
  std::vector<uint8_t> host = PeerHost(address);
  for (Shared& s : sockets_) {
    bool same_host = false;
    std::vector<uint8_t>* free_place = nullptr;
    for (std::vector<uint8_t>& peer : s.peers) {
      // The first free place is kept, but the walk goes on so a same-host peer later in the list
      // still rules this socket out.
      if (peer.empty()) {
        if (!free_place) free_place = &peer;
      } else if (PeerHost(peer.data()) == host) {
        same_host = true;
      }
    }
    if (same_host || !free_place) continue;
    free_place->assign(address, address + 16);
    *socket = s.socket;
    return true;
  }
  return false;
}

void SharedSockets::Add(uintptr_t socket, const uint8_t address[16]) {
  Shared s{socket, std::vector<std::vector<uint8_t>>(kPeersPerSharedSocket)};
  s.peers[0].assign(address, address + 16);
  sockets_.push_back(std::move(s));
}

bool SharedSockets::Leave(uintptr_t socket, const uint8_t address[16], bool* last) {
  for (size_t i = 0; i < sockets_.size(); ++i) {
    Shared& s = sockets_[i];
    if (s.socket != socket) continue;
    bool found = false;
    size_t left = 0;
    for (std::vector<uint8_t>& peer : s.peers) {
      if (!found && !peer.empty() && std::memcmp(peer.data(), address, 16) == 0) {
        peer.clear();
        found = true;
      } else if (!peer.empty()) {
        ++left;
      }
    }
    // *last is written only when the peer was found.
    if (!found) return false;
    *last = left == 0;
    // The entry is removed here; the caller closes the socket itself.
    if (*last) sockets_.erase(sockets_.begin() + static_cast<long>(i));
    return true;
  }
  return false;
}

}  // namespace zp
