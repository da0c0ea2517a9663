/*
 * Keeps subscriptions in a vector guarded by the injected AgentLock, each reaching its sink
 * through a shared SinkHold. Every method copies what it needs under the lock, unlocks, and only
 * then calls sinks and owner hooks. Notify and Sinks share the holds they copy, so a removed sink
 * stays alive until the last copy is dropped. The SinkHold destructor then calls Release with the
 * last reason stored. Subscribe, Unsubscribe and Expire set that reason before dropping the list's
 * share.
 */
#include "agent/portable/subscriber_list.h"

#include <atomic>
#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {

// The list's hold on a sink. Deliveries in progress share it; the sink is released with
// the recorded reason when the last holder lets go, outside every lock.
struct QNSubscriberList::SinkHold {
  explicit SinkHold(QNEventSink* s) : sink(s) {}
  // Runs once, from whichever holder drops the last shared_ptr, with the reason stored last; holds
  // that still carry the default report kReleaseListDestroyed.
  ~SinkHold() { sink->Release(reason.load()); }
  QNEventSink* const sink;
  std::atomic<int> reason{kReleaseListDestroyed};
};

QNSubscriberList::QNSubscriberList(TickClock& clock, std::unique_ptr<AgentLock> lock)
    : clock_(clock), lock_(std::move(lock)) {}

QNSubscriberList::~QNSubscriberList() {
  std::vector<QNSubscriber> remaining;
  {
    AgentLockHold hold(*lock_);
    // The swap moves the list's shares out, so any Release they trigger happens after the lock is
    // gone.
    remaining.swap(subscribers_);
  }
  // Released in order, with kReleaseListDestroyed, when `remaining` goes.
}

int QNSubscriberList::Subscribe(QNEventSink* sink, const char* text, uint32_t mask,
                                uint32_t timeout) {
  QNSubscriber record{};
  record.sink = std::make_shared<SinkHold>(sink);
  // A null text becomes an empty filter, which the check in Notify treats as matching every event
  // text.
  CopyTextCut(record.text, sizeof(record.text), text ? text : "");
  record.mask = mask;
  if (timeout != 0) {
    // Clamped so the signed tick comparison in Expire still works: a time-out of 0xFFFFFFFF
    // becomes 0x7FFFFFFF, so expiry lands at start + 0x7FFFFFFF.
    if (timeout > kMaximumSubscriptionTimeout) timeout = kMaximumSubscriptionTimeout;
    // The sum wraps modulo 2^32: subscribing at 0xFFFFFFF0 with 0x10 gives 0, which the next line
    // stores as 1.
    record.expiry = clock_.Now() + timeout;
    if (record.expiry == 0) record.expiry = 1;  // 0 would read as never
  }

  enum { kAdded, kTextChanged, kRenewed } outcome = kAdded;
  std::shared_ptr<SinkHold> replaced;
  char old_text[64] = {};
  size_t count;
  {
    AgentLockHold hold(*lock_);
    QNSubscriber* found = nullptr;
    for (QNSubscriber& s : subscribers_)
      if (s.sink->sink->IsSame(*sink)) {
        found = &s;
        break;
      }
    if (found == nullptr) {
      subscribers_.push_back(record);
    } else {
      // The old text is copied before *found is overwritten, because the hook reads it after the
      // lock is released.
      std::memcpy(old_text, found->text, sizeof(old_text));
      outcome = std::strcmp(old_text, record.text) != 0 ? kTextChanged : kRenewed;
      // The old hold leaves the list marked kReleaseReplaced, and the new record takes the same
      // position. The hold is destroyed at return, after the hook, or later if a delivery still
      // holds a copy.
      replaced = std::move(found->sink);
      replaced->reason = kReleaseReplaced;
      *found = record;
    }
    // The count is captured under the lock, so each hook sees the size as of its own change.
    count = subscribers_.size();
  }
  switch (outcome) {
    case kAdded: OnFirstSubscriber(count, sink, record.text); break;
    case kTextChanged: OnSubscriberTextChanged(count, sink, old_text, record.text); break;
    case kRenewed: OnSubscriberRenewed(count, sink, record.text); break;
  }
  return 0;  // `replaced` is released here, unless a delivery still holds it
}

void QNSubscriberList::Unsubscribe(const QNEventSink& sink) {
  QNSubscriber removed{};
  size_t count;
  {
    AgentLockHold hold(*lock_);
    auto it = subscribers_.begin();
    while (it != subscribers_.end() && !it->sink->sink->IsSame(sink)) ++it;
    if (it == subscribers_.end()) return;
    // The record is moved out so its hold outlives the erase. The reason is set after unlocking,
    // then the hook runs, and Release follows when `removed` goes out of scope, unless a delivery
    // still shares the hold.
    removed = std::move(*it);
    subscribers_.erase(it);
    count = subscribers_.size();
  }
  removed.sink->reason = kReleaseReplaced;
  OnSubscriberRemoved(count, removed.sink->sink, removed.text);
}

void QNSubscriberList::Notify(uint32_t event, const char* text, uint32_t param, uint32_t result,
                              uint32_t list_count, const PropertyList* lists) {
  std::vector<std::shared_ptr<SinkHold>> targets;
  {
    AgentLockHold hold(*lock_);
    targets.reserve(subscribers_.size());
    for (const QNSubscriber& s : subscribers_) {
      // Delivered when the event and the mask share a bit: mask 3 takes event 1, while mask 8
      // takes neither 1 nor 2.
      if ((event & s.mask) == 0) continue;
      if (s.text[0] != '\0' && text != nullptr && std::strcmp(s.text, text) != 0) continue;
      targets.push_back(s.sink);
    }
  }
  // Deliveries go through the copied holds, so a concurrent Unsubscribe or Expire cannot release a
  // sink while it is being notified.
  for (const std::shared_ptr<SinkHold>& target : targets)
    target->sink->Notify(this, event, text, param, result, list_count, lists);
}

void QNSubscriberList::Expire() {
  struct Entry {
    std::shared_ptr<SinkHold> sink;
    uint32_t expiry;
  };
  std::vector<Entry> snapshot;
  {
    AgentLockHold hold(*lock_);
    snapshot.reserve(subscribers_.size());
    // The first pass only copies holds and expiries, so that IsAlive and the clock are consulted
    // without the lock.
    for (const QNSubscriber& s : subscribers_) snapshot.push_back({s.sink, s.expiry});
  }
  const uint32_t now = clock_.Now();
  std::vector<SinkHold*> ended;
  for (const Entry& e : snapshot)
    if (!e.sink->sink->IsAlive() || (e.expiry != 0 && TickDifference(now, e.expiry) > 0))
      ended.push_back(e.sink.get());
  if (ended.empty()) return;

  struct Removed {
    QNSubscriber record;
    size_t count;
  };
  std::vector<Removed> removed;
  {
    AgentLockHold hold(*lock_);
    for (SinkHold* end : ended) {
      // Each ended hold is looked up again by identity, because the list may have changed between
      // the two locks. A hold already removed, or replaced by a renewal, is not found and is
      // skipped.
      for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
        if (it->sink.get() != end) continue;
        Removed r{std::move(*it), 0};
        subscribers_.erase(it);
        // The count is taken after each erase, so successive hooks see decreasing counts.
        r.count = subscribers_.size();
        removed.push_back(std::move(r));
        break;
      }
    }
  }
  // The snapshot's shares are dropped first, so resetting each record's hold below is normally the
  // last share: Release follows its own hook, unless a Notify copy still remains.
  snapshot.clear();
  for (Removed& r : removed) {
    r.record.sink->reason = kReleaseExpired;
    OnSubscriberRemoved(r.count, r.record.sink->sink, r.record.text);
    r.record.sink.reset();
  }
}

size_t QNSubscriberList::SubscriberCount() {
  AgentLockHold hold(*lock_);
  return subscribers_.size();
}

std::vector<std::shared_ptr<const QNEventSink>> QNSubscriberList::Sinks() {
  std::vector<std::shared_ptr<const QNEventSink>> out;
  AgentLockHold hold(*lock_);
  out.reserve(subscribers_.size());
  // Each shares its hold: the sink is released only after the caller lets go of it too.
  for (const QNSubscriber& s : subscribers_) out.emplace_back(s.sink, s.sink->sink);
  return out;
}

}  // namespace zp
