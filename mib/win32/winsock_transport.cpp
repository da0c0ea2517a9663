/*
 * Moves SNMP datagrams over non-blocking UDP sockets whose read, write and close events arrive as
 * kSocketMessage on the library's window, so receiving and queue draining run on that window's
 * thread. Start must come first: it records the window and which families Winsock started, and
 * Stop undoes each start. Callers get numbered records from 1 to kSocketRecords. A mode 1 record
 * owns its socket, and records of any other mode share a socket with peers at other hosts.
 * Transmit sends at once or, while sends would block, queues a copy that FD_WRITE or kSentMessage
 * drains in order; received datagrams go through DatagramReceiver::OnRecordDatagram to the record
 * whose socket and peer host match.
 */
#include "mib/win32/winsock_transport.h"

#include <cstring>

#include "mib/portable/ber_codec.h"

namespace zp {

namespace {
constexpr int32_t kUdpFailure = static_cast<int32_t>(0x80020100u);
constexpr int32_t kIpxFailure = static_cast<int32_t>(0x80020200u);
constexpr int32_t kNoRoomForDatagram = static_cast<int32_t>(0x80020005u);
constexpr int32_t kNoTransportMemory = static_cast<int32_t>(0x80020006u);
constexpr int32_t kSocketFailed = static_cast<int32_t>(0x80020007u);
constexpr long kSocketEvents = FD_READ | FD_WRITE | FD_CLOSE;
// Windows NT's SO_EXCLUSIVEADDRUSE (winsock2.h's value; winsock.h does not name it).
constexpr int kExclusiveAddressUse = ~SO_REUSEADDR;

// Compares only the IPv4 address and not the port, because a shared socket tells its peers apart
// by host alone.
bool SameHost(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr;
}
// An all-zero address marks an unused peer slot of a shared socket, so a peer can never be stored
// as all zeros.
bool FreePeer(const sockaddr_in& a) {
  static const sockaddr_in zero{};
  return std::memcmp(&a, &zero, sizeof(a)) == 0;
}
}  // namespace

// The services database gives the port in network order, hence ntohs; the fallback is used when
// the name is absent.
uint16_t ServicePort(const char* service, uint16_t fallback) {
  const servent* s = getservbyname(service, "udp");
  return s ? ntohs(static_cast<u_short>(s->s_port)) : fallback;
}

DeviceAddressPair AddressOf(const sockaddr_in& addr) {
  DeviceAddressPair pair{};
  pair.kind = kAddressKindUdp;
  static_assert(sizeof(addr) == 16);
  std::memcpy(pair.address, &addr, sizeof(addr));
  return pair;
}

WinsockTransport::WinsockTransport(DatagramReceiver& receiver) : receiver_(receiver) {}

// Resets all records, shared sockets and the queue, then starts Winsock once per listed family:
// states[i] becomes 1 for a family that started and 0 for one that failed. An unsupported type
// leaves its state untouched and only sets the result. The result keeps the last failure, and a
// later success does not clear it.
int32_t WinsockTransport::Start(HWND window, uint16_t count, uint16_t* types, uint32_t* states) {
  window_ = window;
  for (Record& r : records_) r = Record();
  last_taken_ = 0;
  shared_.clear();
  queue_.clear();
  blocked_ = false;
  int32_t result = kMibOk;
  for (uint16_t i = 0; i < count; ++i) {
    // 2 is the value of AF_INET.
    if (types[i] != 2 && types[i] != kFamilyIpx) {
      result = kMibFamilyUnsupported;
      continue;
    }
    bool ipx = types[i] == kFamilyIpx;
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
      states[i] = 0;
      result = ipx ? kIpxFailure : kUdpFailure;
      continue;
    }
    if (ipx) {
      // Windows Sockets starts whether or not the computer has IPX; a socket tells.
      SOCKET probe = socket(AF_IPX, SOCK_DGRAM, 1000);
      if (probe == INVALID_SOCKET) {
        WSACleanup();
        states[i] = 0;
        result = kIpxFailure;
        continue;
      }
      closesocket(probe);
      ipx_running_ = true;
    } else {
      try {
        // Allocated once here and reused by every Receive; Stop frees it.
        receive_buffer_.assign(kReceiveBufferSize, 0);
      } catch (...) {
        WSACleanup();
        states[i] = 0;
        result = kNoTransportMemory;
        continue;
      }
      udp_running_ = true;
    }
    states[i] = 1;
  }
  return result;
}

int32_t WinsockTransport::Stop() {
  // Records are numbered from 1, so index 0 is never used and 0 can mean no record.
  for (uint32_t n = 1; n <= kSocketRecords; ++n)
    if (records_[n].used) CloseRecord(n);
  int32_t result = kMibOk;
  // One WSACleanup for each family whose WSAStartup succeeded, which keeps Winsock's start count
  // balanced.
  if (udp_running_ && WSACleanup() != 0) result = kMibNoRecord;
  if (ipx_running_ && WSACleanup() != 0) result = kMibNoRecord;
  udp_running_ = ipx_running_ = false;
  queue_.clear();
  receive_buffer_.clear();
  return result;
}

int32_t WinsockTransport::MakeSocket(uint16_t port, bool exclusive, SOCKET* out) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return kSocketFailed;
  // WSAAsyncSelect makes the socket non-blocking and posts its events to window_, which Start must
  // already have set.
  if (WSAAsyncSelect(s, window_, kSocketMessage, kSocketEvents) != 0) {
    closesocket(s);
    return kUdpFailure;
  }
  BOOL on = TRUE;
  int receive = 30000, send = 10000;
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on));
  setsockopt(s, SOL_SOCKET, SO_DONTLINGER, reinterpret_cast<const char*>(&on), sizeof(on));
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive), sizeof(receive));
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&send), sizeof(send));
  // Where the system offers it, no other program may bind the port beside this socket;
  // where it does not (Windows 95), the socket is bound as before.
  if (exclusive)
    setsockopt(s, SOL_SOCKET, kExclusiveAddressUse, reinterpret_cast<const char*>(&on),
               sizeof(on));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    // CloseSocket also cancels the event notices set above.
    CloseSocket(s);
    return kUdpFailure;
  }
  *out = s;
  return kMibOk;
}

void WinsockTransport::CloseSocket(SOCKET s) {
  // Notices are cancelled before closing, so no message arrives for a closed socket.
  WSAAsyncSelect(s, window_, 0, 0);
  closesocket(s);
}

size_t WinsockTransport::FreePlace() const {
  // The search starts after the place taken last and wraps round once.
  for (size_t k = 0; k < kSocketRecords; ++k) {
    // With, say, kSocketRecords 8 and last_taken_ 3, the candidates are 4, 5, 6, 7, 8, 1, 2, 3. A
    // last place of 8 is stored as 0, so the search restarts at 1. The loop returns 0 when every
    // place is used.
    size_t candidate = (last_taken_ + k) % kSocketRecords + 1;
    if (!records_[candidate].used) return candidate;
  }
  return 0;
}

int32_t WinsockTransport::OpenRecord(uint32_t mode, const DeviceAddressPair& address,
                                     uint32_t* number) {
  size_t place = FreePlace();
  if (!place) return kNoTransportMemory;
  uint16_t family;
  // The first two bytes of the address are read as the sockaddr family.
  std::memcpy(&family, address.address, sizeof(family));
  // IPX addresses never get a record, and the error returned tells whether IPX had started.
  if (family == kFamilyIpx || address.kind == kAddressKindIpx)
    return ipx_running_ ? kSocketFailed : kIpxFailure;
  if (family != AF_INET) return kMibFamilyUnsupported;
  if (!udp_running_) return kUdpFailure;
  if (address.kind != kAddressKindUdp) return kMibProtocolUnsupported;
  Record r;
  r.mode = mode;
  r.protocol = address.kind;
  std::memcpy(&r.remote, address.address, sizeof(r.remote));
  // Port 0 stands for the SNMP service port, or 161 when the services database lacks it.
  if (r.remote.sin_port == 0) r.remote.sin_port = htons(ServicePort("snmp", 161));
  if (mode == 1) {
    int32_t rc = MakeSocket(0, false, &r.socket);
    if (rc != kMibOk) return rc;
  } else {
    // Joins the first shared socket that has a free peer slot and no peer at the same host,
    // because Receive tells peers apart by host only; otherwise a new shared socket is made below.
    for (SharedSocket& s : shared_) {
      bool same = false;
      sockaddr_in* free_place = nullptr;
      for (sockaddr_in& peer : s.peers) {
        if (FreePeer(peer)) {
          if (!free_place) free_place = &peer;
        } else if (SameHost(peer, r.remote)) {
          same = true;
        }
      }
      if (!same && free_place) {
        *free_place = r.remote;
        r.socket = s.socket;
        break;
      }
    }
    if (r.socket == INVALID_SOCKET) {
      SharedSocket s;
      int32_t rc = MakeSocket(0, false, &s.socket);
      if (rc != kMibOk) return rc;
      s.peers[0] = r.remote;
      r.socket = s.socket;
      shared_.push_back(s);
    }
  }
  r.used = true;
  records_[place] = r;
  // Stored modulo kSocketRecords so that FreePlace starts its next search just after this place.
  last_taken_ = place % kSocketRecords;
  *number = static_cast<uint32_t>(place);
  return kMibOk;
}

int32_t WinsockTransport::OpenTrapListener(uint32_t* number) {
  if (!udp_running_) return kUdpFailure;
  // The record is an any-peer record whose socket is bound to the trap port.
  size_t free_place = FreePlace();
  if (!free_place) return kNoTransportMemory;
  Record r;
  r.mode = 1;
  r.protocol = kAddressKindUdp;
  // Bound to the trap port for exclusive use; mode 1 makes Receive hand this record every datagram
  // on its socket.
  int32_t rc = MakeSocket(ServicePort("snmp-trap", 162), true, &r.socket);
  if (rc != kMibOk) return rc;
  r.used = true;
  uint32_t place = static_cast<uint32_t>(free_place);
  records_[place] = r;
  last_taken_ = place % kSocketRecords;
  *number = place;
  return kMibOk;
}

SOCKET WinsockTransport::RecordSocket(uint32_t number) const {
  if (number == 0 || number > kSocketRecords || !records_[number].used) return INVALID_SOCKET;
  return records_[number].socket;
}

int32_t WinsockTransport::CloseRecord(uint32_t number) {
  if (number == 0 || number > kSocketRecords || !records_[number].used) return kMibNoSocketRecord;
  Record r = records_[number];
  records_[number] = Record();
  // Queued datagrams for this number are dropped, so a record reopened under the same number never
  // sends them.
  for (auto it = queue_.begin(); it != queue_.end();)
    it = it->number == number ? queue_.erase(it) : it + 1;
  if (r.mode == 1) {
    CloseSocket(r.socket);
    return kMibOk;
  }
  for (size_t i = 0; i < shared_.size(); ++i) {
    SharedSocket& s = shared_[i];
    if (s.socket != r.socket) continue;
    bool any_left = false, cleared = false;
    // Clears only the first peer slot equal to the record's whole address, port included; the
    // socket closes once no peer is left.
    for (sockaddr_in& peer : s.peers) {
      if (!cleared && !FreePeer(peer) && std::memcmp(&peer, &r.remote, sizeof(peer)) == 0) {
        peer = sockaddr_in{};
        cleared = true;
      } else if (!FreePeer(peer)) {
        any_left = true;
      }
    }
    if (!any_left) {
      CloseSocket(s.socket);
      shared_.erase(shared_.begin() + static_cast<long>(i));
    }
    return cleared ? kMibOk : kMibNoRecord;
  }
  return kMibNoRecord;
}

int32_t WinsockTransport::SendNow(uint32_t number, const uint8_t* bytes, size_t size) {
  const Record& r = records_[number];
  int sent = sendto(r.socket, reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0,
                    reinterpret_cast<const sockaddr*>(&r.remote), sizeof(r.remote));
  // Returns 1 when sent and 2 when the socket would block. blocked_ then holds every later send in
  // the queue until FD_WRITE arrives.
  if (sent != SOCKET_ERROR) return 1;
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    blocked_ = true;
    return 2;
  }
  blocked_ = false;
  return kUdpFailure;
}

int32_t WinsockTransport::Transmit(uint32_t number, const uint8_t* bytes, size_t size) {
  if (number == 0 || number > kSocketRecords || !records_[number].used) return kMibNoSocketRecord;
  if (records_[number].protocol != kAddressKindUdp) return kMibProtocolUnsupported;
  if (!blocked_) {
    int32_t rc = SendNow(number, bytes, size);
    if (rc != 2) {
      // kSentMessage lets the window thread drain anything queued, through OnSentMessage.
      if (rc == 1) PostMessageA(window_, kSentMessage, 0, 0);
      return rc;
    }
  }
  // The socket would not take it now: the datagram waits (a copy) for FD_WRITE.
  if (queue_.size() + 1 >= kSendQueuePlaces) return kNoRoomForDatagram;
  queue_.push_back(Pending{number, std::vector<uint8_t>(bytes, bytes + size)});
  return 2;
}

void WinsockTransport::SendQueued() {
  while (!blocked_ && !queue_.empty()) {
    Pending& p = queue_.front();
    // A datagram whose record was closed meanwhile counts as sent and is dropped.
    int32_t rc = records_[p.number].used ? SendNow(p.number, p.bytes.data(), p.bytes.size()) : 1;
    if (rc == 2) return;  // still blocked: it stays first in the queue
    queue_.pop_front();
  }
}

void WinsockTransport::OnSentMessage() { SendQueued(); }

void WinsockTransport::OnSocketMessage(WPARAM wparam, LPARAM lparam) {
  SOCKET s = static_cast<SOCKET>(wparam);
  int event = WSAGETSELECTEVENT(lparam), error = WSAGETSELECTERROR(lparam);
  if (event == FD_WRITE) {
    // FD_WRITE means the socket takes data again, so the queue drains until a send would block.
    blocked_ = false;
    SendQueued();
  } else if (event == FD_READ) {
    Receive(s, error);
  } else if (event == FD_CLOSE) {
    // A close reaches only the first record found on that socket, as a failure with no data.
    for (uint32_t n = 1; n <= kSocketRecords; ++n) {
      if (records_[n].used && records_[n].socket == s) {
        receiver_.OnRecordDatagram(n, nullptr, nullptr, 0, kUdpFailure);
        break;
      }
    }
  }
}

void WinsockTransport::Receive(SOCKET s, int error) {
  if (!udp_running_) return;
  sockaddr_in from{};
  int size = 0;
  int32_t status = kMibOk;
  // Refused and reset errors still try a read; any other error goes to the record as a failure
  // with no data.
  if (error != 0 && error != WSAECONNREFUSED && error != WSAECONNRESET) {
    status = kUdpFailure;
  } else {
    int from_length = sizeof(from);
    size = recvfrom(s, reinterpret_cast<char*>(receive_buffer_.data()),
                    static_cast<int>(receive_buffer_.size()), 0,
                    reinterpret_cast<sockaddr*>(&from), &from_length);
    if (size == SOCKET_ERROR) {
      int e = WSAGetLastError();
      // An ICMP "port unreachable" from an earlier send surfaces here as a reset: no datagram.
      if (e == WSAEWOULDBLOCK || e == WSAECONNRESET) return;
      status = kUdpFailure;
      size = 0;
    }
  }
  uint32_t chosen = 0;
  for (uint32_t n = 1; n <= kSocketRecords && !chosen; ++n) {
    const Record& r = records_[n];
    if (!r.used || r.socket != s) continue;
    // On failure the first record on the socket takes the report. Otherwise a mode 1 record takes
    // any sender, and a shared record takes only its own host.
    if (status != kMibOk || r.mode == 1 || SameHost(r.remote, from)) chosen = n;
  }
  if (!chosen) return;  // from no peer of this socket: dropped
  DeviceAddressPair sender = AddressOf(from);
  // The sender is passed only with a good datagram; the buffer is reused by the next Receive.
  receiver_.OnRecordDatagram(chosen, status == kMibOk ? &sender : nullptr,
                             receive_buffer_.data(), static_cast<size_t>(size), status);
}

}  // namespace zp
