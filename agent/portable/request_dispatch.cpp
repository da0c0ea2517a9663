/*
 * Receives agent requests on the transport's dispatcher thread and answers them one after another
 * on the agent window's thread. The callback unpacks a message, stamps it with the sender,
 * sequence, current end-point and receipt tick, queues it and posts a wake-up to the window.
 * Dispatch then checks the start tick, the request's age and whether the sender is alive. It
 * answers connect, close-port and subscription requests itself and hands every other known code to
 * the agent object as an owned reply. The end-point is shared under endpoint_mutex_ by Start,
 * Stop, AgentStartTick and the callback, and each queued request keeps its own reference to it.
 */
#include "agent/portable/request_dispatch.h"

#include <cstring>

#include "agent/portable/agent_request.h"
#include "agent/portable/client_sink.h"
#include "agent/portable/forwarded_requests.h"
#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/property_codec.h"

namespace zp {
namespace {

// Any value that is not a data type counts as a number; a missing value (null) does not.
bool IsNumber(const PropertyValue* v) { return v != nullptr && !IsDataValue(v->type); }
// Narrows the value field to 32 bits; callers check IsNumber first, since a null value is not
// guarded here.
uint32_t NumberOf(const PropertyValue* v) { return static_cast<uint32_t>(v->value); }
bool IsText(const PropertyValue* v) { return v != nullptr && v->type == kValueText; }
// A text value's text; "" for an empty one (a text value's NUL was checked on receipt).
const char* TextOf(const PropertyValue* v) { return v->value ? ValueText(*v) : ""; }
bool IsBytes(const PropertyValue* v) { return v != nullptr && v->type == kValueBytes; }

// An immediate refusal: the status, id2 0, no text, the request's own lists sent back.
void Refuse(const QNAgentRequest& request, int32_t status) {
  SendAgentReply(request, status, 0, nullptr, request.ListCount(), request.Lists());
}

// End-point 1 on every computer, then end-point 1 on the own computer; Start sends one
// notification to each, in this order.
const PTAddress kAnnouncementTargets[] = {{"*", 1}, {".", 1}};

}  // namespace

std::shared_ptr<AgentEndpoint> AgentRequestService::Start(AgentTransport& transport) {
  // The end-point's start tick is the clock's reading now. Dispatch compares a request's id1 with
  // it, and AgentStartTick returns it: a start at tick 777 answers 777.
  auto endpoint = std::make_shared<AgentEndpoint>(transport, clock_.Now(), &clock_);
  {
    // Stored under the mutex because AgentServiceCallback reads it on the dispatcher thread.
    std::lock_guard<std::mutex> hold(endpoint_mutex_);
    endpoint_ = endpoint;
  }
  // "*" does not reach the own computer on every channel; "." does. The outcome does not
  // matter: clients also learn of a restart from -1702.
  for (const PTAddress& to : kAnnouncementTargets)
    endpoint->SendNotify(to, QNNT_AGENT_EVENT, 0, nullptr, 0, kAgentStarted, 0, nullptr);
  return endpoint;
}

void AgentRequestService::Stop() {
  std::shared_ptr<AgentEndpoint> endpoint;
  {
    std::lock_guard<std::mutex> hold(endpoint_mutex_);
    // Swapped out under the lock, so a callback arriving after this sees no end-point and drops
    // its message. Close runs outside the lock.
    endpoint.swap(endpoint_);
  }
  if (endpoint) endpoint->Close();
  // Requests already queued are discarded unanswered.
  queue_.Clear();
}

uint32_t AgentRequestService::AgentStartTick() {
  std::lock_guard<std::mutex> hold(endpoint_mutex_);
  // 0 before Start and after Stop, when no end-point is held.
  return endpoint_ ? endpoint_->StartTick() : 0;
}

void AgentRequestService::AgentServiceCallback(uint32_t context, const PTAddress& sender,
                                               uint32_t sequence, const uint8_t* data,
                                               size_t length) {
  auto request = std::make_unique<QNAgentRequest>();
  // A message that does not unpack has no trustworthy header to answer, so it is dropped without a
  // reply.
  if (UnpackAgentRequest(data, length, *request) != 0) return;
  {
    std::lock_guard<std::mutex> hold(endpoint_mutex_);
    // The request holds its own reference to the end-point, so a reply sent later still has a
    // socket even after Stop clears endpoint_.
    request->socket = endpoint_;
  }
  if (!request->socket || !window_.WindowExists()) return;
  request->context = context;
  request->sender = sender;
  // Forces a terminating NUL on the copied computer name, whatever the transport passed.
  request->sender.computer[sizeof(request->sender.computer) - 1] = '\0';
  request->sequence = sequence;
  // The receipt tick is what Dispatch ages the request from, not the tick at which it is
  // dispatched.
  request->received = clock_.Now();
  queue_.Push(std::move(request));
  // The request is pushed before the post, so the dispatch the post triggers always finds it. One
  // post may drain several requests, and a later post may then find the queue empty.
  window_.PostRequestQueued();
}

void AgentRequestService::DispatchAgentRequests() {
  while (std::unique_ptr<QNAgentRequest> request = queue_.Pop()) Dispatch(std::move(request));
}

void AgentRequestService::Dispatch(std::unique_ptr<QNAgentRequest> request) {
  const PTMessageHeader& header = request->header;
  // An id1 of 0 is accepted from any run. Any other id1 must equal this run's start tick,
  // otherwise the request is refused with kAgentEarlierRun, even when its sender has gone.
  if (header.id1 != 0 && header.id1 != request->socket->StartTick()) {
    Refuse(*request, kAgentEarlierRun);
    return;
  }
  const uint32_t code = header.code;
  // Close-port and the two subscription codes skip the age and liveness checks. Every other
  // request older than the limit, or from a sender no longer alive, is dropped with no reply.
  // TickDifference keeps the age right across the 32-bit tick wrap, and an age exactly at the
  // limit still passes.
  if (code != QNRQ_CLOSE_PORT && code != QNRQ_NOTIFY_ON && code != QNRQ_NOTIFY_OFF) {
    if (TickDifference(clock_.Now(), request->received) > kRequestMaximumAgeMs) return;
    if (!request->socket->IsSenderAlive(request->sender)) return;
  }
  // The requests the dispatcher answers itself, and those it forwards to an object.
  const bool own = code == QNRQ_CONNECT_PRINTER || code == QNRQ_CONNECT_PORT ||
                   code == QNRQ_CLOSE_PORT || code == QNRQ_NOTIFY_ON || code == QNRQ_NOTIFY_OFF;
  // An unknown code is refused before the agent object is looked at, so it gets kAgentUnknownCode
  // even while no object is set.
  if (!own && !FindForwardedRequest(code)) {
    Refuse(*request, kAgentUnknownCode);
    return;
  }
  // Comes after the code checks. Every known code, close-port included, is refused with
  // kAgentNotAvailable while no object is set.
  if (agent_ == nullptr) {
    Refuse(*request, kAgentNotAvailable);
    return;
  }
  switch (code) {
    case QNRQ_CONNECT_PRINTER: ConnectPrinter(std::move(request)); break;
    case QNRQ_CONNECT_PORT: ConnectPort(std::move(request)); break;
    // ClosePort's status is discarded; a close-port request is never answered.
    case QNRQ_CLOSE_PORT: agent_->ClosePort(request->sender, header.id2); break;
    case QNRQ_NOTIFY_ON: NotifyOn(std::move(request)); break;
    case QNRQ_NOTIFY_OFF: NotifyOff(std::move(request)); break;
    default: Forward(std::move(request)); break;
  }
}

void AgentRequestService::ConnectPrinter(std::unique_ptr<QNAgentRequest> request) {
  const PropertyValue* name = request->Value(0);
  const PropertyValue* user = request->Value(1);
  // Name and user must both be text, and the name must not be empty.
  if (!IsText(name) || !IsText(user) || *TextOf(name) == '\0') {
    Refuse(*request, kAgentInvalidValue);
    return;
  }
  // The user is recorded before the printer is opened, so a request naming an unknown printer
  // still records its computer's user.
  users_.Record(request->sender.computer, TextOf(user));
  uint8_t info[kObjectInfoSize] = {};
  int32_t status = agent_->OpenPrinter(TextOf(name), info);
  // A positive status from OpenPrinter is sent as kAgentUnknownObject, so a client sees only 0 or
  // a negative status.
  if (status > 0) status = kAgentUnknownObject;
  if (status != 0) {
    Refuse(*request, status);
    return;
  }
  PropertyValue values[] = {AgentTextValue(""), AgentBytesValue(info, sizeof(info))};
  PropertyList list{0, 0, 2, values};
  // id2 of the answer is the handle the object stored little-endian in the first four bytes of the
  // info block. The lists are an empty text and the whole block.
  SendAgentReply(*request, 0, LoadLe32(info), nullptr, 1, &list);
}

void AgentRequestService::ConnectPort(std::unique_ptr<QNAgentRequest> request) {
  const PropertyValue* address = request->Value(0);
  const PropertyValue* kind = request->Value(1);
  // The address must be a byte value of exactly kDeviceAddressPairSize bytes, and the kind must be
  // text. Values past the second are not looked at.
  if (!IsBytes(address) || address->length != kDeviceAddressPairSize || !IsText(kind)) {
    Refuse(*request, kAgentInvalidValue);
    return;
  }
  const DeviceAddressPair pair = LoadDeviceAddressPair(ValueBytes(*address));
  uint8_t info[kObjectInfoSize] = {};
  int32_t status = agent_->OpenPort(request->sender, pair, TextOf(kind), info);
  // Positive statuses become kAgentInvalidValue.
  if (status > 0) status = kAgentInvalidValue;
  if (status != 0) {
    Refuse(*request, status);
    return;
  }
  // The answer repeats the client's address and kind, then adds the info block.
  PropertyValue values[] = {AgentBytesValue(ValueBytes(*address), kDeviceAddressPairSize),
                            AgentTextValue(TextOf(kind)), AgentBytesValue(info, sizeof(info))};
  PropertyList list{0, 0, 3, values};
  SendAgentReply(*request, 0, LoadLe32(info), nullptr, 1, &list);
}

void AgentRequestService::NotifyOn(std::unique_ptr<QNAgentRequest> request) {
  const PropertyValue* mask = request->Value(0);
  const PropertyValue* timeout = request->Value(1);
  if (!IsNumber(mask) || !IsNumber(timeout)) {
    Refuse(*request, kAgentInvalidValue);
    return;
  }
  const uint32_t handle = request->header.id2;
  // Allocated here and deleted here only when Subscribe fails. On success it is not freed by this
  // method.
  auto* sink = new QNClientSink(std::make_unique<QNClientTarget>(
      QNClientTarget{request->sender, request->socket, handle}));
  int32_t status =
      agent_->Subscribe(sink, handle, request->Text(), NumberOf(mask), NumberOf(timeout));
  if (status != 0) delete sink;
  // The header text is copied before the request is moved into the reply below. An empty text is
  // passed on as null.
  char text[sizeof(request->header.text)];
  std::memcpy(text, request->header.text, sizeof(text));
  QNPendingReply(std::move(request))
      .CompleteSubscribe(status, handle, text[0] ? text : nullptr, NumberOf(mask),
                         NumberOf(timeout));
}

void AgentRequestService::NotifyOff(std::unique_ptr<QNAgentRequest> request) {
  const uint32_t handle = request->header.id2;
  // A sink made the same way as NotifyOn's, from sender, socket and handle. It exists only for the
  // Unsubscribe call.
  QNClientSink sink(std::make_unique<QNClientTarget>(
      QNClientTarget{request->sender, request->socket, handle}));
  const int32_t status = agent_->Unsubscribe(sink, handle);
  // Always answered with Unsubscribe's status and the handle.
  QNPendingReply(std::move(request)).CompleteUnsubscribe(status, handle);
}

void AgentRequestService::Forward(std::unique_ptr<QNAgentRequest> request) {
  // The request's values (agent_request.h) are checked before anything is handed on.
  // Printer data requests carry lists only, checked on receipt.
  bool valid = request->HasItsFields();
  // Only the level-0 commands pause (1), resume (2) and purge (3) are taken: printer data
  // from the wire is never handed to the spooler.
  if (valid && request->header.code == QNRQ_SET_PRINTER)
    valid = request->Level() == 0 && request->Command() >= 1 && request->Command() <= 3;
  // Any failed check refuses with kAgentInvalidValue before the agent object sees the request.
  if (!valid) {
    Refuse(*request, kAgentInvalidValue);
    return;
  }

  // The object reads the request from the reply, which owns it until it completes. A reply
  // the object did not take is left here, and answered with the object's refusal.
  OwnedReply reply = std::make_unique<QNPendingReply>(std::move(request));
  // A status of 0 means the object took the reply. A nonzero status means the reply is still held
  // here and is completed now with that status.
  if (const int32_t status = agent_->CarryOut(reply)) reply->CompleteWithError(status);
}

}  // namespace zp
