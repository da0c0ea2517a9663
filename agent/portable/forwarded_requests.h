// The requests the agent forwards to the object their id2 names (a printer queue or a
// device): the printer, printer data and job requests. One table, one row per request code,
// says which operation of the object carries each out and whether a printer queue relays
// it to the device of the port the request's text names. The dispatcher's allow-list, the
// agent, the printer queue (and the fuzz targets, through them) read it.
#pragma once

#include <cstdint>

#include "agent/portable/owned_reply.h"

namespace zp {

class QNDevice;

// One of the object's requests (QNDevice::GetPrinter ... SetJob).
using DeviceRequest = int32_t (QNDevice::*)(OwnedReply& reply);

struct ForwardedRequest {
  uint32_t code;            // QNRQ_GET_PRINTER, ..., QNRQ_SET_JOB
  DeviceRequest operation;  // the object's operation that carries it out
  bool for_port_device;     // a printer queue relays it to its port's device
};

// The row of a forwarded request's code; null for any other code.
const ForwardedRequest* FindForwardedRequest(uint32_t code);

}  // namespace zp
