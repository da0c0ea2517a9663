// QNPendingReply: the client's reply. It holds one received request, which whoever carries
// the request out reads from it, and is completed or dropped, exactly once, at once or
// later, on any thread. It has one owner at a time (OwnedReply, owned_reply.h). A
// completion sends the reply (code = the request's code | 0x20000000, id1 = the agent's
// start tick, id2 = the handle given, param = the request's sequence number) to the
// request's sender and lets the request go, so that a reply answers once; an owner that
// lets go of a reply not completed drops the request unanswered. Numbers go as type 2, texts as
// type 3, byte strings as type 4, all in one list of id 0.
#pragma once

#include <cstdint>
#include <memory>

#include "agent/portable/agent_request.h"
#include "agent/portable/owned_reply.h"

namespace zp {

class QNPendingReply {
 public:
  explicit QNPendingReply(std::unique_ptr<QNAgentRequest> request)
      : request_(std::move(request)) {}
  QNPendingReply(const QNPendingReply&) = delete;
  QNPendingReply& operator=(const QNPendingReply&) = delete;
  // Deleting without a completion drops the request unanswered.
  virtual ~QNPendingReply() = default;

  // Whether the requesting client's end-point still exists, asked of the transport now (not
  // taken from the end-point's memory of a client found alive a moment ago: a device asks
  // it before its printer is asked on the client's behalf); false without a request.
  virtual bool IsClientAlive();

  // status 0 and not 0 alike: {mask, time-out}.
  void CompleteSubscribe(int32_t status, uint32_t handle, const char* text, uint32_t mask,
                         uint32_t timeout);
  // No lists.
  void CompleteUnsubscribe(int32_t status, uint32_t handle);
  // 0: {level, empty bytes}; else {level}. Resent as -1743 when too large.
  void CompleteGetPrinter(int32_t status, uint32_t handle, uint32_t level);
  // {level, empty bytes, command} either way; the printer data is not echoed.
  void CompleteSetPrinter(int32_t status, uint32_t handle, uint32_t level, uint32_t command);
  // The given lists as they are; the get is resent as -1743 when too large.
  void CompleteGetPrinterData(int32_t status, uint32_t handle, const char* text,
                              uint32_t list_count, const PropertyList* lists);
  void CompleteSetPrinterData(int32_t status, uint32_t handle, const char* text,
                              uint32_t list_count, const PropertyList* lists);
  // 0: {first, count, level, count records of JobRecordSize(level) bytes}; else {first,
  // count, level}. Resent as -1743 when too large.
  void CompleteEnumJobs(int32_t status, uint32_t handle, const char* text, uint32_t first,
                        uint32_t count, uint32_t level, const uint8_t* records);
  // 0: {job, level, one record}; else {job, level}.
  void CompleteGetJob(int32_t status, uint32_t handle, const char* text, uint32_t job,
                      uint32_t level, const uint8_t* record);
  // 0: {job, level, one record, command}; else {job, level, empty bytes, command}.
  void CompleteSetJob(int32_t status, uint32_t handle, const char* text, uint32_t job,
                      uint32_t level, const uint8_t* record, uint32_t command);

  // Completes a forwarded request (the codes of the completions above) with an error status,
  // in the form of its code, with the request's own text and values: its lists for a
  // printer data request; first job, count 0 and level for an enumeration; the job and level
  // (and the command of a change) for a job request, no record; the level (and command) for
  // a printer request. handle: the handle the reply quotes; without it, the one the request
  // named (a printer queue relays requests to its port's device).
  void CompleteWithError(int32_t status, uint32_t handle);
  void CompleteWithError(int32_t status);

  // The request; null once the reply is completed.
  const QNAgentRequest* Request() const { return request_.get(); }

 private:
  // Sends the reply; when `resend_when_too_large` and the send fails with -1743, sends a
  // second reply with status -1743 and no lists. Then lets the request go.
  void Finish(int32_t status, uint32_t handle, const char* text, uint32_t value_count,
              PropertyValue* values, bool resend_when_too_large);

  std::unique_ptr<QNAgentRequest> request_;
};

// An immediate reply to a request that has no QNPendingReply (refusals, connect replies).
int32_t SendAgentReply(const QNAgentRequest& request, int32_t status, uint32_t id2,
                       const char* text, uint32_t list_count, const PropertyList* lists);

// In-memory values for replies and events.
PropertyValue AgentNumberValue(uint32_t number);
PropertyValue AgentTextValue(const char* text);
PropertyValue AgentBytesValue(const void* data, uint16_t length);

}  // namespace zp
