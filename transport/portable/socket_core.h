// Transport sockets over channels: frames, acknowledgements, resends with time-outs,
// duplicate suppression, reply matching and the event queue whose callbacks run outside the
// lock. Everything here is driven from outside: the Win32 dispatcher thread calls Scan and
// DeliverEvents in its loop, the tests call them with in-memory channels and their own clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/portable/channel.h"
#include "transport/portable/frame.h"
#include "contracts/portable/message_types.h"

namespace zp {

struct PTSocket;

using PTServiceCallback = void (*)(void* context, PTSocket* socket, const PTAddress* sender,
                                   uint32_t sequence, const void* data, uint32_t length);
using PTReplyCallback = void (*)(void* context, PTSocket* socket, const PTAddress* sender,
                                 int32_t status, uint32_t sequence, const void* data,
                                 uint32_t length);
using PTNotifyCallback = PTServiceCallback;

struct PTSocketTiming {
  uint32_t busy_ms;
  uint32_t idle_ms;
};

// Limits of what a socket remembers about other end-points.
inline constexpr size_t kHistoryLength = 256;        // request numbers per sender
inline constexpr size_t kMaxSenderHistories = 256;   // senders, least recently seen dropped
inline constexpr size_t kMaxStoredReplies = 64;      // replies kept to answer duplicates
inline constexpr size_t kMaxStoredReplyBytes = 256 * 1024;
inline constexpr uint32_t kMaxAckedTimeout = 30000;

struct PTPendingRequest {
  PTReplyCallback callback = nullptr;
  void* context = nullptr;
  std::vector<uint8_t> frame;
  PTAddress destination{};
  uint32_t sequence = 0;
  uint32_t last_tick = 0;
  uint32_t timeout_ms = 1000;
  uint16_t transmissions = 0;
  uint16_t resend_limit = 0;
  // Its first transmission is being written outside the core's lock: not yet timed out.
  bool sending = false;
};

struct PTSenderHistory {
  PTAddress sender{};
  uint32_t numbers[kHistoryLength] = {};  // first in, first out; 0 never names a request
  size_t next = 0;
  bool Contains(uint32_t sequence) const;
  void Add(uint32_t sequence);
};

struct PTStoredReply {
  PTAddress destination{};
  uint32_t sequence = 0;
  std::vector<uint8_t> frame;
};

struct PTSocket {
  std::atomic<uint32_t> id{0};
  // Sends in progress outside the core's lock; a closed socket is deleted only when none is.
  std::atomic<int> users{0};
  uint32_t timeout_ms = 0;
  uint32_t resend_limit = 0;
  // The channel and everything written through it (and the stored replies) are guarded by
  // write_lock; the channel is destroyed only under both locks.
  std::mutex write_lock;
  std::unique_ptr<PTChannel> channel;
  std::deque<PTStoredReply> stored_replies;
  size_t stored_reply_bytes = 0;
  // Under the core's lock.
  std::vector<PTPendingRequest> pending;
  bool have_last_reply = false;
  PTAddress last_reply_sender{};
  uint32_t last_reply_sequence = 0;
  std::list<PTSenderHistory> histories;  // most recently seen first
  PTServiceCallback service = nullptr;
  void* service_context = nullptr;
  PTNotifyCallback notify = nullptr;
  void* notify_context = nullptr;
  bool have_last_notification = false;
  PTAddress last_notification_sender{};
  uint32_t last_notification_sequence = 0;
};

class TransportCore {
 public:
  using TickSource = uint32_t (*)(void* context);
  // Test hook: returns true to drop an outgoing frame as if it was lost on the way.
  using WriteFilter = bool (*)(void* context, const PTAddress& destination, const uint8_t* frame,
                               uint32_t length);

  TransportCore(TickSource tick, void* tick_context, const char* own_computer_name);
  ~TransportCore();
  TransportCore(const TransportCore&) = delete;
  TransportCore& operator=(const TransportCore&) = delete;

  // Opens channel on own and adds a socket for it: the end-point id or a negative error.
  int32_t OpenSocket(std::unique_ptr<PTChannel> channel, const PTAddress* own,
                     const PTSocketTiming* timing, PTSocket** socket);
  int32_t CloseSocket(PTSocket* socket);
  // The request's sequence number, or 0 with *error set (-1062 for a missing destination).
  uint32_t SendRequest(PTSocket* socket, const PTAddress& destination, const void* data,
                       uint32_t length, PTReplyCallback callback, void* context, int32_t* error);
  int32_t SendReply(PTSocket* socket, const PTAddress& destination, uint32_t sequence,
                    int32_t status, uint32_t extra, const void* data, uint32_t length);
  int32_t SendNotify(PTSocket* socket, const PTAddress& destination, const void* data,
                     uint32_t length);
  void SetServiceCallback(PTSocket* socket, PTServiceCallback callback, void* context);
  void SetNotifyCallback(PTSocket* socket, PTNotifyCallback callback, void* context);
  void SetResponseTimeout(PTSocket* socket, uint32_t timeout_ms, uint32_t resend_limit);
  int IsAddressAlive(PTSocket* socket, const PTAddress& address);

  // One pass over the sockets: reads waiting frames, checks time-outs, drops closed
  // sockets. Returns the number of pending requests.
  uint32_t Scan();
  // Calls the callbacks of the events queued so far, outside the lock.
  void DeliverEvents();
  uint32_t BusyInterval() const { return busy_ms_; }
  uint32_t IdleInterval() const { return idle_ms_; }
  size_t SocketCount();

  // Frame handling for one received frame (takes the lock).
  void HandleFrame(PTSocket* socket, const PTAddress& sender, const uint8_t* frame,
                   size_t length);

  void SetWriteFilter(WriteFilter filter, void* context);

 private:
  struct Event {
    int kind;  // 1 service, 2 reply, 3 notification
    void* callback;
    void* context;
    PTSocket* socket;
    PTAddress sender;
    uint32_t word1;
    uint32_t word2;
    std::vector<uint8_t> data;
  };

  uint32_t Tick() { return tick_(tick_context_); }
  // True when socket is open and listed (under the lock). Callers holding a pointer to a
  // socket deleted since get an error instead of touching freed memory.
  bool IsLive(const PTSocket* socket) const;
  // Marks a send outside the lock on a live socket; false when the socket is not live.
  bool Enter(PTSocket* socket);
  // Takes the socket's write lock. Acknowledgements are written with wake_reader false.
  int32_t WriteFrame(PTSocket* socket, const uint8_t* frame, uint32_t length,
                     const PTAddress& destination, bool wake_reader = true);
  void OnFrame(PTSocket* socket, const PTAddress& sender, const uint8_t* frame, size_t length);
  void CheckTimeouts(PTSocket* socket, uint32_t now);
  // Reads the frames waiting; count and size are what the scan's peek found.
  void ReadWaiting(PTSocket* socket, uint32_t count, uint32_t size);
  bool ReplySenderMatches(const PTAddress& destination, const PTAddress& sender) const;
  PTSenderHistory& HistoryOf(PTSocket* socket, const PTAddress& sender);
  void StoreReply(PTSocket* socket, const PTAddress& destination, uint32_t sequence,
                  const std::vector<uint8_t>& frame);

  TickSource tick_;
  void* tick_context_;
  char own_name_[16] = {};
  std::mutex lock_;
  std::vector<PTSocket*> sockets_;
  std::deque<Event> events_;
  SequenceCounter request_numbers_;
  SequenceCounter notification_numbers_;
  std::vector<uint8_t> read_buffer_;
  uint32_t busy_ms_ = 100;
  uint32_t idle_ms_ = 500;
  WriteFilter write_filter_ = nullptr;
  void* write_filter_context_ = nullptr;
};

}  // namespace zp
