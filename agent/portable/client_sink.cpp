/*
 * Delivers subscriber-list events to one client end-point as transport notifications, and gives
 * the list an identity and order for the sink by end-point address.
 */
#include "agent/portable/client_sink.h"

#include <cstring>

#include "contracts/portable/request_codes.h"
#include "agent/portable/subscriber_list.h"

namespace zp {

// Events other than these three map to 0.
uint32_t ClientNotificationCode(uint32_t event) {
  switch (event) {
    case kEventJobs: return QNNT_JOBS;
    case kEventStatus: return QNNT_STATUS;
    case kEventAgent: return QNNT_AGENT_EVENT;
    default: return 0;
  }
}

int QNClientSink::Notify(QNSubscriberList* list, uint32_t event, const char* text,
                         uint32_t param, uint32_t result, uint32_t list_count,
                         const PropertyList* lists) {
  // Without a target or socket nothing is sent and the event is reported as not delivered.
  if (!target_ || !target_->socket) return kAgentNotAvailable;
  // With no list the owner handle is sent as 0.
  return target_->socket->SendNotify(target_->address, ClientNotificationCode(event),
                                     list ? list->OwnerHandle() : 0, text, param, result,
                                     list_count, lists);
}

bool QNClientSink::IsSame(const QNEventSink& other) const {
  if (other.Kind() != SinkKind::kClient) return false;
  const QNClientTarget* a = target_.get();
  const QNClientTarget* b = static_cast<const QNClientSink&>(other).target_.get();
  if (a == nullptr || b == nullptr) return false;
  // Bounded by the field size, so a name that fills the field without a terminator still compares
  // correctly.
  return a->address.id == b->address.id &&
         std::strncmp(a->address.computer, b->address.computer, sizeof(a->address.computer)) == 0;
}

// A null target or a sink of another kind is never less, in either direction.
bool QNClientSink::IsLess(const QNEventSink& other) const {
  if (other.Kind() != SinkKind::kClient) return false;
  const QNClientTarget* a = target_.get();
  const QNClientTarget* b = static_cast<const QNClientSink&>(other).target_.get();
  if (a == nullptr || b == nullptr) return false;
  const int names =
      std::strncmp(a->address.computer, b->address.computer, sizeof(a->address.computer));
  return names < 0 || (names == 0 && a->address.id < b->address.id);
}

bool QNClientSink::IsAlive() {
  return target_ && target_->socket && target_->socket->IsSenderAlive(target_->address);
}

}  // namespace zp
