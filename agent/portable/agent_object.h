// The agent object as the request dispatcher sees it: the one object that finds printer
// queues and devices by handle and carries out requests on them. The agent service
// implements it; the dispatcher calls it on the agent window's thread only.
#pragma once

#include <cstdint>

#include "contracts/portable/device_address.h"
#include "agent/portable/event_sink.h"
#include "contracts/portable/message_types.h"
#include "contracts/portable/property_list.h"

namespace zp {

class QNPendingReply;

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

  // The forwarded operations. 0: the object took the reply and completes it exactly once,
  // now or later, on any thread. Nonzero (-1801, -6, a device's refusal): the reply was not
  // taken, and the dispatcher completes it at once with that result.
  virtual int32_t GetPrinter(QNPendingReply* reply, uint32_t handle, uint32_t level) = 0;
  virtual int32_t SetPrinter(QNPendingReply* reply, uint32_t handle, uint32_t level,
                             uint32_t command) = 0;
  virtual int32_t GetPrinterData(QNPendingReply* reply, uint32_t handle, const char* text,
                                 uint32_t list_count, const PropertyList* lists) = 0;
  virtual int32_t SetPrinterData(QNPendingReply* reply, uint32_t handle, const char* text,
                                 uint32_t list_count, const PropertyList* lists) = 0;
  virtual int32_t EnumJobs(QNPendingReply* reply, uint32_t handle, const char* text,
                           uint32_t first, uint32_t count, uint32_t level) = 0;
  virtual int32_t GetJob(QNPendingReply* reply, uint32_t handle, const char* text,
                         uint32_t job, uint32_t level) = 0;
  // data: data_length bytes from the request (none travel from today's clients).
  virtual int32_t SetJob(QNPendingReply* reply, uint32_t handle, const char* text, uint32_t job,
                         uint32_t level, const uint8_t* data, uint32_t data_length,
                         uint32_t command) = 0;
};

}  // namespace zp
