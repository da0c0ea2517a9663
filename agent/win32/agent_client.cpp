#include "agent/win32/agent_client.h"

#include <cstring>

#include "base/portable/error_numbers.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/property_codec.h"
#include "base/win32/os_info.h"
#include "transport/win32/transport_messages.h"
#include "transport/win32/transport_sockets.h"

namespace zp {

namespace {

PTMessageHeader HeaderOf(const void* data, uint32_t length) {
  PTMessageHeader h{};
  if (length >= sizeof(h)) std::memcpy(&h, data, sizeof(h));
  return h;
}

}  // namespace

AgentClient::AgentClient(uint32_t reply_wait_ms)
    : reply_wait_ms_(reply_wait_ms),
      reply_event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      notify_event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
  InitializeCriticalSection(&lock_);
}

// Closes its own end-point only: the process's transport dispatcher also serves the other
// end-points of the process (an agent window in the same process, other clients).
AgentClient::~AgentClient() {
  if (socket_) PT_CloseSocket(socket_);
  CloseHandle(reply_event_);
  CloseHandle(notify_event_);
  DeleteCriticalSection(&lock_);
}

int32_t AgentClient::Open() {
  PTAddress own{};
  std::strncpy(own.computer, OwnComputerName(), sizeof(own.computer) - 1);
  const int32_t id = PT_OpenSocket(&own, nullptr, &socket_);
  if (id < 0) {
    socket_ = nullptr;
    return id;
  }
  PT_SetNotifyCallback(socket_, &OnNotify, this);
  // As the agent's clients do: 1000 ms for an answer, two resends.
  PT_SetResponseTimeout(socket_, 1000, 2);
  return id;
}

void AgentClient::OnReply(void* context, PTSocket*, const PTAddress*, int32_t status,
                          uint32_t sequence, const void* data, uint32_t length) {
  auto* self = static_cast<AgentClient*>(context);
  EnterCriticalSection(&self->lock_);
  if (sequence == self->waiting_sequence_) {
    self->reply_.status = status;
    self->reply_.header = HeaderOf(data, length);
    const auto* bytes = static_cast<const uint8_t*>(data);
    self->reply_.bytes.assign(bytes, bytes + (data ? length : 0));
    SetEvent(self->reply_event_);
    // One reply per request: a second one with this sequence number counts as unmatched.
    self->waiting_sequence_ = 0;
  } else if (status != -kErrorUnanswered) {  // the transport giving up is no reply
    ++self->unmatched_replies_;
  }
  LeaveCriticalSection(&self->lock_);
}

void AgentClient::OnNotify(void* context, PTSocket*, const PTAddress*, uint32_t,
                           const void* data, uint32_t length) {
  auto* self = static_cast<AgentClient*>(context);
  AgentNotification n;
  n.header = HeaderOf(data, length);
  const auto* bytes = static_cast<const uint8_t*>(data);
  n.bytes.assign(bytes, bytes + (data ? length : 0));
  EnterCriticalSection(&self->lock_);
  self->notifications_.push_back(std::move(n));
  LeaveCriticalSection(&self->lock_);
  SetEvent(self->notify_event_);
}

AgentReply AgentClient::Request(uint32_t code, uint32_t id1, uint32_t id2, const char* text,
                                uint32_t param, uint32_t list_count, const PropertyList* lists,
                                uint32_t timeout_ms) {
  AgentReply none;
  none.status = kAgentNoReply;
  if (!socket_) return none;
  if (timeout_ms == kClientReplyWait) timeout_ms = reply_wait_ms_;
  PTAddress agent{};
  std::strncpy(agent.computer, OwnComputerName(), sizeof(agent.computer) - 1);
  agent.id = kAgentServiceEndpoint;
  EnterCriticalSection(&lock_);
  ResetEvent(reply_event_);
  reply_ = AgentReply{};
  // The sequence number is known only after the send: hold the lock so that a fast reply
  // waits until it is recorded.
  waiting_sequence_ = PT_RequestMessage(socket_, &agent, code, id1, id2, text, param, list_count,
                                        lists, &OnReply, this);
  const bool sent = waiting_sequence_ != 0;
  LeaveCriticalSection(&lock_);
  if (!sent) {
    none.status = -static_cast<int32_t>(GetLastError());
    return none;
  }
  const bool replied = WaitForSingleObject(reply_event_, timeout_ms) == WAIT_OBJECT_0;
  EnterCriticalSection(&lock_);
  // A reply that comes after the wait ran out is no longer taken (it counts as unmatched),
  // unless it came between the end of the wait and here.
  const bool taken = replied || WaitForSingleObject(reply_event_, 0) == WAIT_OBJECT_0;
  waiting_sequence_ = 0;
  AgentReply out = taken ? reply_ : none;
  LeaveCriticalSection(&lock_);
  return out;
}

AgentReply AgentClient::ConnectPrinter(const char* printer, uint32_t start_tick, uint8_t* info) {
  PropertyValue values[2] = {{kValueText, static_cast<uint16_t>(std::strlen(printer) + 1),
                              reinterpret_cast<uintptr_t>(printer)},
                             {kValueText, 6, reinterpret_cast<uintptr_t>("guest")}};
  PropertyList list{0, 0, 2, values};
  AgentReply reply = Request(QNRQ_CONNECT_PRINTER, start_tick, 0, nullptr, 0, 1, &list);
  if (reply.status == 0 && info) {
    UnpackedMessage m;
    if (PT_UnpackMessage(reply.bytes.data(), static_cast<uint32_t>(reply.bytes.size()), &m) == 0 &&
        m.list_count() >= 1 && m.list_data()[0].count >= 2 &&
        m.list_data()[0].values[1].type == kValueBytes &&
        m.list_data()[0].values[1].length == 240)
      std::memcpy(info, ValueBytes(m.list_data()[0].values[1]), 240);
    else
      reply.status = kAgentMalformedMessage;
  }
  return reply;
}

size_t AgentClient::UnmatchedReplies() {
  EnterCriticalSection(&lock_);
  const size_t n = unmatched_replies_;
  LeaveCriticalSection(&lock_);
  return n;
}

bool AgentClient::WaitNotification(AgentNotification* out, uint32_t timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock_);
    const bool have = !notifications_.empty();
    if (have) {
      *out = std::move(notifications_.front());
      notifications_.pop_front();
    }
    LeaveCriticalSection(&lock_);
    if (have) return true;
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeout_ms) return false;
    WaitForSingleObject(notify_event_, timeout_ms - spent);
  }
}

}  // namespace zp
