// The agent object as the request dispatcher sees it: the one object that finds printer
// queues and devices by handle and carries out requests on them. The agent service
// implements it; the dispatcher calls it on the agent window's thread only.
#pragma once

#include <cstdint>

#include "contracts/portable/device_address.h"
#include "agent/portable/event_sink.h"
#include "agent/portable/owned_reply.h"
#include "contracts/portable/message_types.h"
#include "contracts/portable/property_list.h"

namespace zp {

inline constexpr size_t kObjectInfoSize = 240;

class AgentObject {
 public:
  virtual ~AgentObject() = default;

  // Fills the 240-byte information block of the spooler printer named `name`: 0, or a
  // negative error (-1801 no such printer).
  virtual int32_t OpenPrinter(const char* name, uint8_t* info) = 0;
  // Finds or creates the device at `pair` of kind `kind` for `sender`, which then holds one
  // reference, and fills its 240-byte information block: 0, or a negative error (never 0
  // without a filled block).
  virtual int32_t OpenPort(const PTAddress& sender, const DeviceAddressPair& pair,
                           const char* kind, uint8_t* info) = 0;
  // Releases one reference that `sender` took on the device: 0 or a negative error (-6).
  virtual int32_t ClosePort(const PTAddress& sender, uint32_t handle) = 0;
  // Subscribes the sink to the object's events; the object's list takes the sink on 0.
  // Negative (-6) when no object has the handle; the sink then stays the caller's.
  virtual int32_t Subscribe(QNEventSink* sink, uint32_t handle, const char* text,
                            uint32_t mask, uint32_t timeout) = 0;
  virtual int32_t Unsubscribe(const QNEventSink& sink, uint32_t handle) = 0;

  // Carries out a forwarded request (the printer, printer data and job requests,
  // forwarded_requests.h) on the object it names (its id2), through the object's operation
  // of the request's code, which reads the text and values from the request the reply
  // holds. 0: the object completed the reply, or took it from its owner and completes
  // or drops it later, once, on any thread. Nonzero (-1801, -6, a device's refusal): the
  // reply was not taken and stays with the dispatcher, which completes it at once with that
  // result (QNPendingReply::CompleteWithError).
  virtual int32_t CarryOut(OwnedReply& reply) = 0;
};

}  // namespace zp
