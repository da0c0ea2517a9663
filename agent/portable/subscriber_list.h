// QNSubscriberList: the subscriptions to one agent object (a printer queue or a device),
// in insertion order, each with its sink, a text filter, an event mask and an expiry tick.
//
// No lock is held while the list calls out: sinks are notified, asked whether they are
// alive and released, and the owner's hooks are called, on a snapshot taken under the lock
// after it is released. A sink stays alive until every delivery that started before its
// removal has returned; its Release comes after that, exactly once. Subscribe, Unsubscribe
// and Expire are called on one thread (the agent window's), so the hooks run in the order
// of those calls; Notify may run on any thread at the same time. A sink whose Release
// does not delete it (a printer queue) must outlive the deliveries that began before its
// removal: its Release is the sign that they have all returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "agent/portable/agent_lock.h"
#include "agent/portable/event_sink.h"
#include "agent/portable/tick_clock.h"

namespace zp {

// The longest time-out a subscription can have: the expiry check compares ticks as a
// signed difference, so a longer time-out would read as expired at once.
inline constexpr uint32_t kMaximumSubscriptionTimeout = 0x7FFFFFFF;

class QNSubscriberList {
 public:
  explicit QNSubscriberList(TickClock& clock, std::unique_ptr<AgentLock> lock = MakeAgentLock());
  QNSubscriberList(const QNSubscriberList&) = delete;
  QNSubscriberList& operator=(const QNSubscriberList&) = delete;
  // Releases every remaining sink (kReleaseListDestroyed); calls no hook.
  virtual ~QNSubscriberList();

  // Adds the sink's subscription, or replaces the one whose sink IsSame it
  // (OnSubscriberTextChanged when the text changed, else OnSubscriberRenewed; the replaced
  // sink is released with kReleaseReplaced). New: OnFirstSubscriber with the count after
  // the addition. The list owns the sink. time-out 0 never expires.
  // Returns 0.
  int Subscribe(QNEventSink* sink, const char* text, uint32_t mask, uint32_t timeout);
  // Ends the subscription whose sink IsSame `sink` (OnSubscriberRemoved, then the stored
  // sink's Release with kReleaseReplaced). `sink` stays the caller's.
  void Unsubscribe(const QNEventSink& sink);
  // Delivers an event to every subscription whose mask has the event and whose filter is
  // empty or equals the text (case-sensitive); an event without text passes every filter.
  void Notify(uint32_t event, const char* text, uint32_t param, uint32_t result,
              uint32_t list_count, const PropertyList* lists);
  // Drops the subscriptions whose sink is not alive or whose expiry has passed
  // (OnSubscriberRemoved, then Release with kReleaseExpired).
  void Expire();
  size_t SubscriberCount();
  // The sinks subscribed now, each kept alive while the caller holds it (a snapshot taken
  // under the lock, looked at after it).
  std::vector<std::shared_ptr<const QNEventSink>> Sinks();

  // The handle of the object that owns the list; id2 of client notifications.
  virtual uint32_t OwnerHandle() const { return 0; }

 protected:
  // Hooks of the list's owner; called without the list's lock.
  virtual void OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) {}
  virtual void OnSubscriberTextChanged(size_t count, QNEventSink* sink, const char* old_text,
                                       const char* new_text) {}
  virtual void OnSubscriberRenewed(size_t count, QNEventSink* sink, const char* text) {}
  virtual void OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) {}

  TickClock& Clock() { return clock_; }

 private:
  struct SinkHold;
  struct QNSubscriber {
    std::shared_ptr<SinkHold> sink;
    char text[64];
    uint32_t mask;
    uint32_t expiry;  // 0: never
  };

  TickClock& clock_;
  std::unique_ptr<AgentLock> lock_;
  std::vector<QNSubscriber> subscribers_;
};

}  // namespace zp
