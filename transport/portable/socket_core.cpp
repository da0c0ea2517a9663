/*
 * Carries requests, replies, notifications and acknowledgements between sockets, each of which
 * owns a channel. The core's lock_ guards the socket list, every socket's pending requests,
 * histories and callbacks, and the event queue; each socket's write_lock guards its channel and
 * stored replies, and is only ever taken after lock_, never before it. Scan, under lock_, reads
 * what each channel holds into OnFrame, which sends acknowledgements and replays replies at once
 * but only queues callbacks as events. It also resends requests whose time-out has passed.
 * DeliverEvents later runs those callbacks without lock_, so a callback may send again. A closed
 * socket keeps its memory, with id 0, until a scan finds no call still using it.
 */
#include "transport/portable/socket_core.h"

#include <algorithm>
#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {
namespace {

// Bounds the frames taken from one socket in one scan, so that a socket that is always busy leaves
// time for the others.
constexpr size_t kMaxReadsPerScan = 64;

// strncmp stops at the field's size, so a computer name that fills its field without a terminator
// still compares.
bool SameSender(const PTAddress& a, const PTAddress& b) {
  return a.id == b.id && std::strncmp(a.computer, b.computer, sizeof(a.computer)) == 0;
}

// A null data pointer gives a frame with only a header, whatever length says; StoreFrameHeader
// returns the offset where the payload begins.
std::vector<uint8_t> MakeFrame(const PTFrameHeader& header, const void* data, uint32_t length) {
  std::vector<uint8_t> frame(FrameHeaderSize(header.kind) + (data ? length : 0));
  const size_t at = StoreFrameHeader(header, data ? length : 0, frame.data());
  if (data && length) std::memcpy(frame.data() + at, data, length);
  return frame;
}

// Reads at most 16 bytes, so a name with no terminator inside that range is still measured.
size_t NameLength(const char* name) { return strnlen(name, 16); }

}  // namespace

// A linear search of the whole fixed array.
bool PTSenderHistory::Contains(uint32_t sequence) const {
  return std::find(std::begin(numbers), std::end(numbers), sequence) != std::end(numbers);
}

// The array is used as a ring; for example, with next at the last slot the store goes there and
// next wraps to 0.
void PTSenderHistory::Add(uint32_t sequence) {
  numbers[next] = sequence;  // overwrites the oldest
  next = (next + 1) % kHistoryLength;
}

TransportCore::TransportCore(TickSource tick, void* tick_context, const char* own_computer_name)
    : tick_(tick), tick_context_(tick_context) {
  // A null name is stored as the empty name.
  CopyTextCut(own_name_, sizeof(own_name_), own_computer_name ? own_computer_name : "");
}

// Each channel is closed under its socket's write_lock, so that no write is still running on it
// when it goes; the socket is then deleted, whatever its user count.
TransportCore::~TransportCore() {
  std::lock_guard<std::mutex> guard(lock_);
  for (PTSocket* socket : sockets_) {
    {
      std::lock_guard<std::mutex> write(socket->write_lock);
      if (socket->channel) socket->channel->Close();
      socket->channel.reset();
    }
    delete socket;
  }
  sockets_.clear();
}

// Returns the channel's id, or the negative error from the null checks or from channel->Open, with
// *socket left null; busy_ms_ and idle_ms_ keep the smallest values of all sockets opened so far.
int32_t TransportCore::OpenSocket(std::unique_ptr<PTChannel> channel, const PTAddress* own,
                                  const PTSocketTiming* timing, PTSocket** socket) {
  if (socket == nullptr) return -kErrorInvalidParameter;
  *socket = nullptr;
  if (!channel) return -kErrorOutOfMemory;
  const int32_t id = channel->Open(own);
  if (id < 0) return id;
  auto* created = new PTSocket;
  created->channel = std::move(channel);
  created->id = static_cast<uint32_t>(id);
  const PTSocketTiming use = timing ? *timing : PTSocketTiming{50, 100};
  std::lock_guard<std::mutex> guard(lock_);
  sockets_.push_back(created);
  busy_ms_ = std::min(busy_ms_, use.busy_ms);
  idle_ms_ = std::min(idle_ms_, use.idle_ms);
  *socket = created;
  return id;
}

// Must be called with lock_ held; id 0 marks a socket that CloseSocket has closed but Scan has not
// yet deleted.
bool TransportCore::IsLive(const PTSocket* socket) const {
  // The pointer is compared with the list before it is followed.
  return socket != nullptr &&
         std::find(sockets_.begin(), sockets_.end(), socket) != sockets_.end() && socket->id != 0;
}

// Each true result must be matched by a decrement of users, which keeps Scan from deleting the
// socket while the caller uses it outside lock_.
bool TransportCore::Enter(PTSocket* socket) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!IsLive(socket)) return false;
  ++socket->users;
  return true;
}

// Only marks the socket closed; Scan deletes it once users falls to 0. An unknown or already
// closed socket also gives 0.
int32_t TransportCore::CloseSocket(PTSocket* socket) {
  if (socket == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  if (!IsLive(socket)) return 0;
  std::lock_guard<std::mutex> write(socket->write_lock);
  if (socket->channel) socket->channel->Close();
  socket->channel.reset();
  socket->id = 0;
  return 0;
}

// Does not check liveness: callers hold lock_ or a user count. A write filter that returns true
// takes the frame, and the full length is reported as written.
int32_t TransportCore::WriteFrame(PTSocket* socket, const uint8_t* frame, uint32_t length,
                                  const PTAddress& destination, bool wake_reader) {
  std::lock_guard<std::mutex> write(socket->write_lock);
  if (!socket->channel) return -kErrorInvalidParameter;
  if (write_filter_ && write_filter_(write_filter_context_, destination, frame, length))
    return static_cast<int32_t>(length);
  return socket->channel->Write(frame, length, destination, wake_reader);
}

// Returns the request's sequence, or 0 with *error set when the socket is not live or the write
// fails; -kErrorNotFound from the channel is reported as -kErrorDestinationUnavailable.
uint32_t TransportCore::SendRequest(PTSocket* socket, const PTAddress& destination,
                                    const void* data, uint32_t length, PTReplyCallback callback,
                                    void* context, int32_t* error) {
  std::vector<uint8_t> frame;
  uint32_t sequence = 0;
  {
    // Listed before it is written, so that a reply that comes at once finds it.
    std::lock_guard<std::mutex> guard(lock_);
    if (!IsLive(socket)) {
      if (error) *error = -kErrorInvalidParameter;
      return 0;
    }
    PTFrameHeader header;
    header.kind = kFrameRequest;
    header.sequence = request_numbers_.Next(tick_, tick_context_);
    PTPendingRequest request;
    request.callback = callback;
    request.context = context;
    request.destination = destination;
    request.sequence = header.sequence;
    request.timeout_ms = socket->timeout_ms;
    request.resend_limit = static_cast<uint16_t>(std::min<uint32_t>(socket->resend_limit, 0xFFFF));
    request.frame = MakeFrame(header, data, length);
    request.last_tick = Tick();
    request.transmissions = 1;
    // While sending is set, CheckTimeouts leaves the request alone, so it is never resent before
    // its first write has returned.
    request.sending = true;
    frame = request.frame;
    sequence = header.sequence;
    socket->pending.push_back(std::move(request));
    // Keeps Scan from deleting the socket during the write made outside lock_.
    ++socket->users;
  }
  // Written outside the core's lock: the dispatcher goes on reading meanwhile.
  int32_t result =
      WriteFrame(socket, frame.data(), static_cast<uint32_t>(frame.size()), destination);
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto& pending = socket->pending;
    auto it = std::find_if(pending.begin(), pending.end(), [&](const PTPendingRequest& p) {
      return p.sequence == sequence;
    });
    // Not found: its reply has come already.
    if (it != pending.end()) {
      // A failed request is removed, so no time-out or reply event will ever come for it.
      if (result >= 0)
        it->sending = false;
      else
        pending.erase(it);
    }
    --socket->users;
  }
  if (result >= 0) {
    result = 0;
  } else {
    sequence = 0;
    if (result == -kErrorNotFound) result = -kErrorDestinationUnavailable;
  }
  if (error) *error = result;
  return sequence;
}

// A zero result means the reply was written or taken by the write filter.
int32_t TransportCore::SendReply(PTSocket* socket, const PTAddress& destination,
                                 uint32_t sequence, int32_t status, uint32_t extra,
                                 const void* data, uint32_t length) {
  if (!Enter(socket)) return -kErrorInvalidParameter;
  PTFrameHeader header;
  header.kind = kFrameReply;
  header.sequence = sequence;
  header.status = static_cast<uint32_t>(status);
  header.extra = extra;
  std::vector<uint8_t> frame = MakeFrame(header, data, length);
  const int32_t result =
      WriteFrame(socket, frame.data(), static_cast<uint32_t>(frame.size()), destination);
  // Kept so that a resent request, whose reply was lost, is answered again.
  if (result >= 0) StoreReply(socket, destination, sequence, frame);
  --socket->users;
  return result < 0 ? result : 0;
}

// A frame larger than the byte cap is not kept; otherwise the oldest replies are dropped until
// both the count cap and the byte cap hold again.
void TransportCore::StoreReply(PTSocket* socket, const PTAddress& destination, uint32_t sequence,
                               const std::vector<uint8_t>& frame) {
  std::lock_guard<std::mutex> write(socket->write_lock);
  if (frame.size() > kMaxStoredReplyBytes) return;
  socket->stored_replies.push_back({destination, sequence, frame});
  socket->stored_reply_bytes += frame.size();
  while (socket->stored_replies.size() > kMaxStoredReplies ||
         socket->stored_reply_bytes > kMaxStoredReplyBytes) {
    socket->stored_reply_bytes -= socket->stored_replies.front().frame.size();
    socket->stored_replies.pop_front();
  }
}

// The sequence comes from the notification counter, kept apart from the request counter.
int32_t TransportCore::SendNotify(PTSocket* socket, const PTAddress& destination,
                                  const void* data, uint32_t length) {
  PTFrameHeader header;
  header.kind = kFrameNotification;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!IsLive(socket)) return -kErrorInvalidParameter;
    ++socket->users;
    header.sequence = notification_numbers_.Next(tick_, tick_context_);
  }
  std::vector<uint8_t> frame = MakeFrame(header, data, length);
  const int32_t result =
      WriteFrame(socket, frame.data(), static_cast<uint32_t>(frame.size()), destination);
  --socket->users;
  return result < 0 ? result : 0;
}

void TransportCore::SetServiceCallback(PTSocket* socket, PTServiceCallback callback,
                                       void* context) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!IsLive(socket)) return;
  socket->service = callback;
  socket->service_context = context;
}

void TransportCore::SetNotifyCallback(PTSocket* socket, PTNotifyCallback callback,
                                      void* context) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!IsLive(socket)) return;
  socket->notify = callback;
  socket->notify_context = context;
}

void TransportCore::SetResponseTimeout(PTSocket* socket, uint32_t timeout_ms,
                                       uint32_t resend_limit) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!IsLive(socket)) return;
  socket->timeout_ms = timeout_ms;
  socket->resend_limit = resend_limit;
}

// The channel is read under write_lock because CloseSocket and Scan reset it under that lock.
int TransportCore::IsAddressAlive(PTSocket* socket, const PTAddress& address) {
  if (!Enter(socket)) return 0;
  int alive = 0;
  {
    std::lock_guard<std::mutex> write(socket->write_lock);
    alive = socket->channel ? socket->channel->IsAlive(address) : 0;
  }
  --socket->users;
  return alive;
}

size_t TransportCore::SocketCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return sockets_.size();
}

void TransportCore::SetWriteFilter(WriteFilter filter, void* context) {
  std::lock_guard<std::mutex> guard(lock_);
  write_filter_ = filter;
  write_filter_context_ = context;
}

// Returns the number of requests still pending on the sockets looked at in this scan; timeouts are
// only checked for a socket that had nothing waiting.
uint32_t TransportCore::Scan() {
  std::lock_guard<std::mutex> guard(lock_);
  uint32_t total = 0;
  for (size_t i = 0; i < sockets_.size();) {
    PTSocket* socket = sockets_[i];
    if (socket->id == 0 && socket->users > 0) {
      ++i;  // deleted by a later scan, once its sends are done
      continue;
    }
    if (socket->id == 0) {
      // Removing an entry restarts the loop from the first socket, with total set back to 0, so
      // that no socket's pending requests are counted twice.
      sockets_.erase(sockets_.begin() + static_cast<ptrdiff_t>(i));
      // Events still queued for it are dropped with it.
      for (auto e = events_.begin(); e != events_.end();)
        e = e->socket == socket ? events_.erase(e) : e + 1;
      delete socket;
      i = 0;
      total = 0;
      continue;
    }
    if (!socket->channel) {
      ++i;
      continue;
    }
    uint32_t count = 0, size = 0;
    // A failed Peek closes and drops the channel under write_lock; the loop then restarts from the
    // first socket.
    if (socket->channel->Peek(&count, &size) < 0) {
      // The channel failed: the socket stays, without a channel, until its owner closes it.
      std::lock_guard<std::mutex> write(socket->write_lock);
      socket->channel->Close();
      socket->channel.reset();
      i = 0;
      total = 0;
      continue;
    }
    if (count > 0)
      ReadWaiting(socket, count, size);
    else
      CheckTimeouts(socket, Tick());
    total += static_cast<uint32_t>(socket->pending.size());
    ++i;
  }
  return total;
}

// The first pass uses the count and size that Scan's Peek gave; every later pass peeks again and
// stops when nothing waits or the peek fails.
void TransportCore::ReadWaiting(PTSocket* socket, uint32_t count, uint32_t size) {
  for (size_t reads = 0; reads < kMaxReadsPerScan && socket->channel; ++reads) {
    if (reads > 0 && (socket->channel->Peek(&count, &size) < 0 || count == 0)) return;
    // read_buffer_ is shared by all sockets, which is possible because it is only used under
    // lock_; it grows to the next frame's size, and to at least 4096 bytes.
    if (read_buffer_.size() < size || read_buffer_.empty())
      read_buffer_.resize(std::max<size_t>(size, 4096));
    PTAddress sender{};
    const int32_t n = socket->channel->Read(read_buffer_.data(),
                                            static_cast<uint32_t>(read_buffer_.size()), &sender);
    if (n <= 0) return;
    // Terminated here, so later comparisons and callbacks never read past the name.
    sender.computer[sizeof(sender.computer) - 1] = '\0';
    OnFrame(socket, sender, read_buffer_.data(), static_cast<size_t>(n));
  }
}

// Takes lock_ for frames that reach the core by some path other than Scan; OnFrame needs that lock
// held.
void TransportCore::HandleFrame(PTSocket* socket, const PTAddress& sender, const uint8_t* frame,
                                size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  OnFrame(socket, sender, frame, length);
}

// Keeps the histories in most-recent-first order: a known sender moves to the front, and a new
// one, once kMaxSenderHistories are kept, pushes out the least recent, whose sequences are then
// forgotten.
PTSenderHistory& TransportCore::HistoryOf(PTSocket* socket, const PTAddress& sender) {
  auto& histories = socket->histories;
  for (auto it = histories.begin(); it != histories.end(); ++it) {
    if (SameSender(it->sender, sender)) {
      histories.splice(histories.begin(), histories, it);
      return histories.front();
    }
  }
  if (histories.size() >= kMaxSenderHistories) histories.pop_back();
  histories.emplace_front();
  histories.front().sender = sender;
  return histories.front();
}

// The ids must match. A wanted name "*" matches any computer. Otherwise the names must be equal
// under EqualTextIgnoreCase, or the wanted name is "." or empty and the sender is named "." or
// with the own name; for example, a request to "." is matched by a reply from "HOST" when
// own_name_ is "host".
bool TransportCore::ReplySenderMatches(const PTAddress& destination,
                                       const PTAddress& sender) const {
  if (destination.id != sender.id) return false;
  const char* wanted = destination.computer;
  const size_t wanted_length = NameLength(wanted);
  if (wanted_length == 1 && wanted[0] == '*') return true;
  const char* name = sender.computer;
  if (EqualTextIgnoreCase(wanted, wanted_length, name)) return true;
  // "." and the empty name stand for the own computer.
  const bool wanted_own = wanted_length == 0 || (wanted_length == 1 && wanted[0] == '.');
  const bool sender_own = EqualTextIgnoreCase(own_name_, NameLength(own_name_), name) ||
                          std::strcmp(name, ".") == 0;
  return wanted_own && sender_own;
}

// Called with lock_ held; frames that ParseFrame refuses are dropped without any answer.
void TransportCore::OnFrame(PTSocket* socket, const PTAddress& sender, const uint8_t* frame,
                            size_t length) {
  PTFrameHeader header;
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
  if (!ParseFrame(frame, length, &header, &payload, &payload_length)) return;
  switch (header.kind) {
    case kFrameRequest: {
      // Without a service the request is neither acknowledged nor recorded, so a resend of it
      // later is treated as new.
      if (socket->service == nullptr) return;
      PTSenderHistory& history = HistoryOf(socket, sender);
      if (history.Contains(header.sequence)) {
        // A resend: answered again from the stored reply when there is one, else dropped.
        std::vector<uint8_t> again;
        {
          std::lock_guard<std::mutex> write(socket->write_lock);
          for (auto it = socket->stored_replies.rbegin(); it != socket->stored_replies.rend();
               ++it) {
            if (it->sequence == header.sequence && SameSender(it->destination, sender)) {
              again = it->frame;
              break;
            }
          }
        }
        if (!again.empty())
          WriteFrame(socket, again.data(), static_cast<uint32_t>(again.size()), sender);
        return;
      }
      PTFrameHeader ack;
      ack.kind = kFrameAcknowledgement;
      ack.sequence = header.sequence;
      uint8_t bytes[kFrameHeaderSize];
      StoreFrameHeader(ack, 0, bytes);
      // Only lengthens the sender's time-out, which its dispatcher checks after reading
      // what waits: the sender is not woken for it.
      WriteFrame(socket, bytes, sizeof(bytes), sender, false);
      // Recorded even when the payload is empty; such a request is acknowledged but never raises
      // an event.
      history.Add(header.sequence);
      if (payload_length == 0) return;
      events_.push_back({1, reinterpret_cast<void*>(socket->service), socket->service_context,
                         socket, sender, 0, header.sequence,
                         std::vector<uint8_t>(payload, payload + payload_length)});
      return;
    }
    case kFrameReply: {
      // Only the last reply is remembered, so a duplicate of it from the same sender is dropped
      // before the pending list is searched.
      if (socket->have_last_reply && socket->last_reply_sequence == header.sequence &&
          SameSender(socket->last_reply_sender, sender))
        return;
      auto it = std::find_if(socket->pending.begin(), socket->pending.end(),
                             [&](const PTPendingRequest& p) {
                               return p.sequence == header.sequence &&
                                      ReplySenderMatches(p.destination, sender);
                             });
      if (it == socket->pending.end()) return;
      socket->have_last_reply = true;
      socket->last_reply_sender = sender;
      socket->last_reply_sequence = header.sequence;
      // The request leaves the pending list even when it has no callback.
      if (it->callback)
        events_.push_back({2, reinterpret_cast<void*>(it->callback), it->context, socket, sender,
                           header.status, header.sequence,
                           std::vector<uint8_t>(payload, payload + payload_length)});
      socket->pending.erase(it);
      return;
    }
    case kFrameNotification: {
      if (socket->notify == nullptr) return;
      // Only the previous notification is remembered: a repeat that comes right after it is
      // dropped, but one that comes later is delivered again.
      if (socket->have_last_notification &&
          socket->last_notification_sequence == header.sequence &&
          SameSender(socket->last_notification_sender, sender))
        return;
      socket->have_last_notification = true;
      socket->last_notification_sender = sender;
      socket->last_notification_sequence = header.sequence;
      events_.push_back({3, reinterpret_cast<void*>(socket->notify), socket->notify_context,
                         socket, sender, header.sequence, 0,
                         std::vector<uint8_t>(payload, payload + payload_length)});
      return;
    }
    case kFrameAcknowledgement: {
      for (PTPendingRequest& p : socket->pending) {
        if (p.sequence == header.sequence && ReplySenderMatches(p.destination, sender)) {
          // Each acknowledgement multiplies the time-out by ten, up to kMaxAckedTimeout; for
          // example, 100 ms becomes 1000 ms, then 10000 ms if the cap allows. The 64-bit product
          // keeps the multiplication from wrapping.
          p.timeout_ms = std::min<uint64_t>(static_cast<uint64_t>(p.timeout_ms) * 10,
                                            kMaxAckedTimeout);
          break;
        }
      }
      return;
    }
  }
}

// Called with lock_ held. Unsigned subtraction keeps elapsed right across a wrap of the tick:
// last_tick 0xFFFFFFF0 and now 0x10 give 0x20.
void TransportCore::CheckTimeouts(PTSocket* socket, uint32_t now) {
  auto& pending = socket->pending;
  for (size_t i = 0; i < pending.size();) {
    PTPendingRequest& p = pending[i];
    const uint32_t elapsed = now - p.last_tick;
    if (p.sending || elapsed <= p.timeout_ms) {
      ++i;
      continue;
    }
    // With resend_limit 2, the request goes out at transmissions 1, 2 and 3, and the next time-out
    // ends it, so there are resend_limit + 1 sends in all.
    if (p.transmissions > p.resend_limit) {
      // Attempts used up: the caller gets -1053 with its own request as the data.
      if (p.callback) {
        const size_t header = FrameHeaderSize(kFrameRequest);
        events_.push_back({2, reinterpret_cast<void*>(p.callback), p.context, socket,
                           p.destination, static_cast<uint32_t>(-kErrorUnanswered), p.sequence,
                           std::vector<uint8_t>(p.frame.begin() + header, p.frame.end())});
      }
      pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    // A failed resend still counts as a transmission.
    WriteFrame(socket, p.frame.data(), static_cast<uint32_t>(p.frame.size()), p.destination);
    p.last_tick = now;
    ++p.transmissions;
    ++i;
  }
}

// The events are taken from the queue under lock_ and the callbacks run without it, so a callback
// may call back into the core; events of a socket closed since they were queued are skipped.
void TransportCore::DeliverEvents() {
  std::deque<Event> batch;
  {
    std::lock_guard<std::mutex> guard(lock_);
    batch.swap(events_);
  }
  for (Event& e : batch) {
    if (e.socket->id == 0) continue;
    const void* data = e.data.empty() ? nullptr : e.data.data();
    const auto length = static_cast<uint32_t>(e.data.size());
    switch (e.kind) {
      case 1:
        reinterpret_cast<PTServiceCallback>(e.callback)(e.context, e.socket, &e.sender, e.word2,
                                                        data, length);
        break;
      case 2:
        reinterpret_cast<PTReplyCallback>(e.callback)(e.context, e.socket, &e.sender,
                                                      static_cast<int32_t>(e.word1), e.word2,
                                                      data, length);
        break;
      case 3:
        reinterpret_cast<PTNotifyCallback>(e.callback)(e.context, e.socket, &e.sender, e.word1,
                                                       data, length);
        break;
    }
  }
}

}  // namespace zp
