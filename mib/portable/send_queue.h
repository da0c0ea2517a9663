// The outgoing side of one transport: datagrams that the socket would not take now wait
// in a ring of 64 places and go out when the socket can write again; datagrams handed to
// the socket are remembered in a table of 64 places until their completion message. The
// queue owns copies of the datagrams it keeps, so nothing here outlives the request that
// built a message, and a datagram the socket refused for now is sent again, not dropped.
// The socket itself is reached through SendPort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zp {

enum class SendOutcome { kSent, kWouldBlock, kFailed };

class SendPort {
 public:
  virtual ~SendPort() = default;
  // Sends to the record's peer.
  virtual SendOutcome Send(uint32_t record, const uint8_t* bytes, size_t size) = 0;
  // Posts the completion message of a datagram handed to the socket (sent-table place).
  virtual void PostSent(uint32_t record, uint16_t place) = 0;
};

inline constexpr size_t kSendQueuePlaces = 64;  // a ring: at most 63 wait
inline constexpr size_t kSentTablePlaces = 64;

class SendQueue {
 public:
  // failure: the transport's socket failure code (0x80020100 UDP, 0x80020200 IPX).
  SendQueue(SendPort& port, int32_t failure);
  // 1 when sent (or held as the blocked send), 2 when queued behind a blocked send;
  // 0x80020005 when the queue or the sent table is full, the failure code when the
  // socket refused the datagram.
  int32_t Transmit(uint32_t record, const uint8_t* bytes, size_t size);
  // The socket can write again: the blocked datagram goes out first, then the queue.
  void OnWritable();
  // Completion of a sent-table place: frees it (false when it held nothing) and, when
  // not blocked, sends the oldest queued datagram.
  bool OnSent(uint16_t place);
  // A record closed: its waiting datagrams are dropped and its sent places forgotten.
  void Purge(uint32_t record);
  bool blocked() const { return blocked_; }
  size_t queued() const { return queue_.size(); }

 private:
  struct Datagram {
    uint32_t record = 0;
    std::vector<uint8_t> bytes;
  };
  // Sends one datagram; on would-block it becomes the blocked send.
  int32_t SendNow(Datagram&& datagram);
  void Drain();
  bool HasSentRoom() const;

  SendPort& port_;
  int32_t failure_;
  bool blocked_ = false;
  Datagram blocked_send_;
  std::vector<Datagram> queue_;           // oldest first
  std::vector<uint32_t> sent_;            // record per sent-table place, 0 free
};

}  // namespace zp
