/*
 * Builds and sends the agent's replies to client requests. Each completion packs its values into
 * one list and goes through Finish, or sends directly. Either way, the request is moved out of the
 * reply before anything is sent, so a second completion finds nothing and returns.
 * CompleteWithError rebuilds a reply of the same shape from the request's own fields, chosen by
 * its code. SendAgentReply is the single path to the socket, and the value helpers wrap numbers,
 * texts and byte strings.
 */
#include "agent/portable/pending_reply.h"

#include <cstring>

#include "contracts/portable/request_codes.h"

namespace zp {

PropertyValue AgentNumberValue(uint32_t number) {
  return PropertyValue{kAgentNumberType, 4, number};
}

PropertyValue AgentTextValue(const char* text) {
  // A null text is sent as the empty string. The length counts the terminating NUL, so "ab" gives
  // 3, and it is capped at 0xFFFF to fit the 16-bit length field.
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text) + 1;
  return PropertyValue{kValueText, static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length),
                       reinterpret_cast<uintptr_t>(text)};
}

PropertyValue AgentBytesValue(const void* data, uint16_t length) {
  // Null data forces length 0, and a zero length sends a null pointer, so an empty byte string
  // never points anywhere.
  if (data == nullptr) length = 0;
  return PropertyValue{kValueBytes, length, length ? reinterpret_cast<uintptr_t>(data) : 0};
}

int32_t SendAgentReply(const QNAgentRequest& request, int32_t status, uint32_t id2,
                       const char* text, uint32_t list_count, const PropertyList* lists) {
  // Without a socket nothing is sent and kAgentNotAvailable is returned; completions act on the
  // result only when it is kAgentReplyTooLarge.
  if (!request.socket) return kAgentNotAvailable;
  return request.socket->SendReply(request.sender, request.header.code, id2, text,
                                   request.sequence, status, list_count, lists);
}

bool QNPendingReply::IsClientAlive() {
  return request_ && request_->socket && request_->socket->IsSenderAliveNow(request_->sender);
}

void QNPendingReply::Finish(int32_t status, uint32_t handle, const char* text,
                            uint32_t value_count, PropertyValue* values,
                            bool resend_when_too_large) {
  // Taken first: a reply answers once. The text and values may point into the request,
  // which lives to the end of this call.
  const std::unique_ptr<QNAgentRequest> request = std::move(request_);
  if (!request) return;
  // With no values, the list has count 0 and a null pointer. The list is still passed, but the
  // list count given to the send is 0.
  PropertyList list{0, 0, value_count, value_count ? values : nullptr};
  const int32_t sent = SendAgentReply(*request, status, handle, text, value_count ? 1 : 0, &list);
  // When the full reply is too large, the client still gets an answer: a bare kAgentReplyTooLarge
  // status with no lists.
  if (sent == kAgentReplyTooLarge && resend_when_too_large)
    SendAgentReply(*request, kAgentReplyTooLarge, handle, text, 0, nullptr);
}

void QNPendingReply::CompleteSubscribe(int32_t status, uint32_t handle, const char* text,
                                       uint32_t mask, uint32_t timeout) {
  PropertyValue values[] = {AgentNumberValue(mask), AgentNumberValue(timeout)};
  Finish(status, handle, text, 2, values, false);
}

void QNPendingReply::CompleteUnsubscribe(int32_t status, uint32_t handle) {
  Finish(status, handle, nullptr, 0, nullptr, false);
}

void QNPendingReply::CompleteGetPrinter(int32_t status, uint32_t handle, uint32_t level) {
  PropertyValue values[] = {AgentNumberValue(level), AgentBytesValue(nullptr, 0)};
  // On failure only the level is sent: the value count drops from 2 to 1, leaving out the empty
  // byte string.
  Finish(status, handle, nullptr, status == 0 ? 2 : 1, values, true);
}

void QNPendingReply::CompleteSetPrinter(int32_t status, uint32_t handle, uint32_t level,
                                        uint32_t command) {
  PropertyValue values[] = {AgentNumberValue(level), AgentBytesValue(nullptr, 0),
                            AgentNumberValue(command)};
  Finish(status, handle, nullptr, 3, values, true);
}

void QNPendingReply::CompleteGetPrinterData(int32_t status, uint32_t handle, const char* text,
                                            uint32_t list_count, const PropertyList* lists) {
  // Sends the caller's lists directly instead of through Finish, but keeps the same take-first
  // rule and the too-large resend.
  const std::unique_ptr<QNAgentRequest> request = std::move(request_);
  if (!request) return;
  const int32_t sent = SendAgentReply(*request, status, handle, text, list_count, lists);
  if (sent == kAgentReplyTooLarge)
    SendAgentReply(*request, kAgentReplyTooLarge, handle, text, 0, nullptr);
}

void QNPendingReply::CompleteSetPrinterData(int32_t status, uint32_t handle, const char* text,
                                            uint32_t list_count, const PropertyList* lists) {
  const std::unique_ptr<QNAgentRequest> request = std::move(request_);
  // Unlike the get, a failed send here is not followed by a second reply.
  if (request) SendAgentReply(*request, status, handle, text, list_count, lists);
}

void QNPendingReply::CompleteEnumJobs(int32_t status, uint32_t handle, const char* text,
                                      uint32_t first, uint32_t count, uint32_t level,
                                      const uint8_t* records) {
  // Computed in 64 bits so the product cannot wrap. For example, 1000 records of 100 bytes give
  // 100000, which is above 0xFFFF, so the reply takes the too-large path before the 16-bit length
  // cast below.
  const uint64_t bytes = uint64_t{count} * JobRecordSize(level);
  // Error replies skip this check because they leave out the records value.
  if (status == 0 && bytes > 0xFFFF) {
    // More records than one message can carry: answered as too large, as for a channel.
    const std::unique_ptr<QNAgentRequest> request = std::move(request_);
    if (request) SendAgentReply(*request, kAgentReplyTooLarge, handle, text, 0, nullptr);
    return;
  }
  PropertyValue values[] = {AgentNumberValue(first), AgentNumberValue(count),
                            AgentNumberValue(level),
                            AgentBytesValue(records, static_cast<uint16_t>(bytes))};
  Finish(status, handle, text, status == 0 ? 4 : 3, values, true);
}

void QNPendingReply::CompleteGetJob(int32_t status, uint32_t handle, const char* text,
                                    uint32_t job, uint32_t level, const uint8_t* record) {
  PropertyValue values[] = {
      AgentNumberValue(job), AgentNumberValue(level),
      AgentBytesValue(record, static_cast<uint16_t>(JobRecordSize(level)))};
  Finish(status, handle, text, status == 0 ? 3 : 2, values, false);
}

void QNPendingReply::CompleteSetJob(int32_t status, uint32_t handle, const char* text,
                                    uint32_t job, uint32_t level, const uint8_t* record,
                                    uint32_t command) {
  PropertyValue values[] = {
      AgentNumberValue(job), AgentNumberValue(level),
      status == 0 ? AgentBytesValue(record, static_cast<uint16_t>(JobRecordSize(level)))
                  : AgentBytesValue(nullptr, 0),
      AgentNumberValue(command)};
  Finish(status, handle, text, 4, values, false);
}

void QNPendingReply::CompleteWithError(int32_t status) {
  // Without a handle, the reply quotes the id2 the request carried. If the reply was already
  // answered, 0 is passed and the overload returns at once.
  CompleteWithError(status, request_ ? request_->header.id2 : 0);
}

void QNPendingReply::CompleteWithError(int32_t status, uint32_t handle) {
  if (!request_) return;  // answered already
  const QNAgentRequest& r = *request_;
  // Dispatches by request code so the error reply has the value layout that code's completion
  // uses. Each branch reads the request's fields as call arguments, before the completion moves
  // the request out.
  switch (r.header.code) {
    case QNRQ_GET_PRINTER: CompleteGetPrinter(status, handle, r.Level()); break;
    case QNRQ_SET_PRINTER: CompleteSetPrinter(status, handle, r.Level(), r.Command()); break;
    case QNRQ_GET_PRINTER_DATA:
      CompleteGetPrinterData(status, handle, r.Text(), r.ListCount(), r.Lists());
      break;
    case QNRQ_SET_PRINTER_DATA:
      CompleteSetPrinterData(status, handle, r.Text(), r.ListCount(), r.Lists());
      break;
    case QNRQ_ENUM_JOBS:
      // Count 0 makes the byte size 0, so the too-large branch is never taken.
      CompleteEnumJobs(status, handle, r.Text(), r.FirstJob(), 0, r.Level(), nullptr);
      break;
    case QNRQ_GET_JOB: CompleteGetJob(status, handle, r.Text(), r.Job(), r.Level(), nullptr); break;
    case QNRQ_SET_JOB:
      CompleteSetJob(status, handle, r.Text(), r.Job(), r.Level(), nullptr, r.Command());
      break;
    // Any other code is answered with the request's text and no lists.
    default: Finish(status, handle, r.Text(), 0, nullptr, false); break;
  }
}

}  // namespace zp
