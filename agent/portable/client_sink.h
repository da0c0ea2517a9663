// QNClientSink: the sink of one client end-point subscribed through the transport. Each
// event becomes a transport notification to the client (events 1, 2 and 8 as codes
// 0x40000001, 0x40000002, 0x40000008, any other as 0x40000000) with id1 = the agent's start
// tick and id2 = the handle of the object whose list notifies.
#pragma once

#include <cstdint>
#include <memory>

#include "agent/portable/agent_endpoint.h"
#include "agent/portable/event_sink.h"
#include "contracts/portable/message_types.h"

namespace zp {

struct QNClientTarget {
  PTAddress address;                       // the client's end-point
  std::shared_ptr<AgentEndpoint> socket;   // the agent end-point the request came on
  uint32_t object;                         // handle of the object addressed
};

class QNClientSink final : public QNEventSink {
 public:
  explicit QNClientSink(std::unique_ptr<QNClientTarget> target) : target_(std::move(target)) {}

  int Notify(QNSubscriberList* list, uint32_t event, const char* text, uint32_t param,
             uint32_t result, uint32_t list_count, const PropertyList* lists) override;
  // Any reason: the sink deletes itself and its target.
  void Release(int reason) override { delete this; }
  // The same end-point id and computer name (case-sensitive); the object is not compared.
  bool IsSame(const QNEventSink& other) const override;
  // Computer name, then end-point id.
  bool IsLess(const QNEventSink& other) const override;
  bool IsAlive() override;
  SinkKind Kind() const override { return SinkKind::kClient; }

  const QNClientTarget* Target() const { return target_.get(); }

 private:
  std::unique_ptr<QNClientTarget> target_;
};

// The notification code of an event.
uint32_t ClientNotificationCode(uint32_t event);

}  // namespace zp
