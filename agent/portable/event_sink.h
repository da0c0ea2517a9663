// QNEventSink: the receiver of an agent object's events (status, jobs, agent events).
// Client end-points, devices and printer queues are sinks.
#pragma once

#include <cstdint>

#include "contracts/portable/property_list.h"

namespace zp {

class QNSubscriberList;

// Event numbers; each is one bit of a subscription's mask.
inline constexpr uint32_t kEventJobs = 1;
inline constexpr uint32_t kEventStatus = 2;
inline constexpr uint32_t kEventAgent = 8;

// Result word of an agent event.
enum AgentEventKind : uint32_t {
  kAgentStarted = 1,        // only in the start announcement
  kAgentStopping = 2,       // the printer queue is stopped with the agent
  kQueueDetached = 3,       // the spooler printer has gone or was replaced
  kQueueInfoChanged = 4,    // one list (id 0) with the new 240-byte printer information
};

// Why a list lets go of a sink.
enum SinkReleaseReason : int {
  kReleaseListDestroyed = 0,
  kReleaseReplaced = 1,     // replaced, or ended by the subscriber
  kReleaseExpired = 2,      // expired, or the subscriber has gone
};

// What a sink is. Sinks of different kinds are never the same subscriber.
enum class SinkKind { kOther, kClient, kObject };

class QNEventSink {
 public:
  virtual ~QNEventSink() = default;
  // An event of `list`'s owner. text may be null. Returns the delivery's result.
  virtual int Notify(QNSubscriberList* list, uint32_t event, const char* text, uint32_t param,
                     uint32_t result, uint32_t list_count, const PropertyList* lists) {
    return 0;
  }
  // The list no longer holds the sink (SinkReleaseReason).
  virtual void Release(int reason) {}
  virtual bool IsSame(const QNEventSink& other) const { return false; }
  virtual bool IsLess(const QNEventSink& other) const { return false; }
  virtual bool IsAlive() { return true; }
  virtual SinkKind Kind() const { return SinkKind::kOther; }
};

}  // namespace zp
