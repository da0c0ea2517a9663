// SNMP over UDP with Windows Sockets 1.1 in asynchronous mode: socket records behind the
// sessions, one socket shared by up to 32 one-peer sessions, a queue for datagrams the
// socket would not take at once, and the trap listener. Every socket reports its events
// to the library's window; everything here runs on that window's thread.
//
// IPX does not start where the platform has no IPX sockets: its start fails and every
// record opened on it is refused.
#pragma once

#include <winsock.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "mib/portable/session_layer.h"

namespace zp {

inline constexpr UINT kSocketMessage = 0x464;       // an SNMP socket's event
inline constexpr UINT kSentMessage = 0x465;         // a datagram went to the network
inline constexpr size_t kSocketRecords = 64;
inline constexpr size_t kPeersPerSocket = 32;
inline constexpr size_t kSendQueuePlaces = 64;

// Receives the datagrams (or receive errors, status < 0 with no bytes) of a record.
class DatagramReceiver {
 public:
  virtual ~DatagramReceiver() = default;
  virtual void OnRecordDatagram(uint32_t number, const DeviceAddressPair* from,
                                const uint8_t* data, size_t size, int32_t status) = 0;
};

class WinsockTransport : public SnmpTransport {
 public:
  explicit WinsockTransport(DatagramReceiver& receiver);

  // Starts UDP (2) and IPX (6) for the records of states; writes their state words.
  // Returns the last failure, else 0.
  int32_t Start(HWND window, uint16_t count, uint16_t* types, uint32_t* states);
  int32_t Stop();
  bool udp_running() const { return udp_running_; }

  int32_t OpenRecord(uint32_t mode, const DeviceAddressPair& address, uint32_t* number) override;
  int32_t CloseRecord(uint32_t number) override;
  int32_t Transmit(uint32_t number, const uint8_t* bytes, size_t size) override;

  // The trap listener: an any-peer record on the "snmp-trap" port (162) of every address,
  // held exclusively where the system offers it, so that no other local program can take
  // or inject traps on that port beside it.
  int32_t OpenTrapListener(uint32_t* number);
  // The socket of a record in use, else INVALID_SOCKET.
  SOCKET RecordSocket(uint32_t number) const;

  // Messages 0x464 and 0x465.
  void OnSocketMessage(WPARAM wparam, LPARAM lparam);
  void OnSentMessage();

 private:
  struct Record {
    bool used = false;
    uint32_t mode = 0;
    SOCKET socket = INVALID_SOCKET;
    uint16_t protocol = 0;
    sockaddr_in remote{};
  };
  struct SharedSocket {
    SOCKET socket = INVALID_SOCKET;
    sockaddr_in peers[kPeersPerSocket]{};
  };
  struct Pending {
    uint32_t number;
    std::vector<uint8_t> bytes;
  };

  size_t FreePlace() const;  // 0 when all 64 places are taken
  // A socket bound to the port of every address; exclusive: the port is held for it alone
  // where the system can (the trap listener).
  int32_t MakeSocket(uint16_t port, bool exclusive, SOCKET* out);
  void CloseSocket(SOCKET s);
  int32_t SendNow(uint32_t number, const uint8_t* bytes, size_t size);
  void SendQueued();
  void Receive(SOCKET s, int error);

  DatagramReceiver& receiver_;
  HWND window_ = nullptr;
  bool udp_running_ = false;
  bool ipx_running_ = false;
  Record records_[kSocketRecords + 1];  // numbered 1..64
  size_t last_taken_ = 0;
  std::vector<SharedSocket> shared_;
  bool blocked_ = false;
  std::deque<Pending> queue_;
  std::vector<uint8_t> receive_buffer_;
};

// The port of a service from the services database, else the given default.
uint16_t ServicePort(const char* service, uint16_t fallback);

// A DeviceAddressPair (kind 17) whose first socket address is addr.
DeviceAddressPair AddressOf(const sockaddr_in& addr);

}  // namespace zp
