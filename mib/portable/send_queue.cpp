/*
 * Keeps a transport's outgoing datagrams moving. Transmit sends at once through the SendPort, or,
 * while a send is blocked, copies the datagram into a queue of at most 63. A would-block turns the
 * datagram into the blocked send, which OnWritable puts back at the queue front before Drain sends
 * again. Each datagram the socket took holds a sent-table place, keyed by record with 0 meaning
 * free, until OnSent frees it and Drain continues; Purge forgets a closed record everywhere.
 */
#include "mib/portable/send_queue.h"

#include "contracts/portable/mib_types.h"

namespace zp {

namespace {
constexpr int32_t kNoRoom = static_cast<int32_t>(0x80020005u);
}  // namespace

SendQueue::SendQueue(SendPort& port, int32_t failure)
    : port_(port), failure_(failure), sent_(kSentTablePlaces, 0) {}

int32_t SendQueue::Transmit(uint32_t record, const uint8_t* bytes, size_t size) {
  Datagram datagram{record, std::vector<uint8_t>(bytes, bytes + size)};
  if (blocked_) {
    if (queue_.size() >= kSendQueuePlaces - 1) return kNoRoom;
    queue_.push_back(std::move(datagram));
    return 2;
  }
  return SendNow(std::move(datagram));
}

int32_t SendQueue::SendNow(Datagram&& datagram) {
  uint16_t place = 0;
  while (place < kSentTablePlaces && sent_[place] != 0) ++place;
  // A free place is claimed before sending, so with all 64 places taken the datagram is neither
  // tried nor kept.
  if (place == kSentTablePlaces) return kNoRoom;
  switch (port_.Send(datagram.record, datagram.bytes.data(), datagram.bytes.size())) {
    case SendOutcome::kWouldBlock:
      blocked_ = true;
      blocked_send_ = std::move(datagram);
      return 1;
    case SendOutcome::kFailed:
      blocked_ = false;
      return failure_;
    case SendOutcome::kSent:
      break;
  }
  sent_[place] = datagram.record;
  port_.PostSent(datagram.record, place);
  return 1;
}

bool SendQueue::HasSentRoom() const {
  for (uint32_t r : sent_)
    if (r == 0) return true;
  return false;
}

void SendQueue::Drain() {
  // With the sent table full the queue waits for completion messages.
  while (!blocked_ && !queue_.empty() && HasSentRoom()) {
    Datagram next = std::move(queue_.front());
    queue_.erase(queue_.begin());
    // A would-block here sets blocked_ and ends the loop; a failed datagram has already left the
    // queue.
    SendNow(std::move(next));
  }
}

void SendQueue::OnWritable() {
  // After Purge has emptied the blocked send its record is 0, so nothing is put back.
  if (blocked_ && blocked_send_.record != 0) queue_.insert(queue_.begin(), std::move(blocked_send_));
  blocked_send_ = Datagram();
  blocked_ = false;
  Drain();
}

bool SendQueue::OnSent(uint16_t place) {
  if (place >= kSentTablePlaces || sent_[place] == 0) return false;
  sent_[place] = 0;
  Drain();
  return true;
}

void SendQueue::Purge(uint32_t record) {
  // Walking backwards means an erase never shifts an index still to be visited.
  for (size_t i = queue_.size(); i-- > 0;)
    if (queue_[i].record == record) queue_.erase(queue_.begin() + static_cast<long>(i));
  if (blocked_send_.record == record) blocked_send_ = Datagram();
  for (uint32_t& r : sent_)
    if (r == record) r = 0;
}

}  // namespace zp
