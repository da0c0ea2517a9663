/*
 * Runs request and response exchanges over an SnmpTransport. Open ties a session to a transport
 * record, and Begin claims a request slot and moves the session to assembling. AddBinding grows
 * the slot's encoded bindings up to a size limit, and Send encodes the message and either
 * transmits it or queues the slot behind the session's max_outstanding in-flight requests. Each
 * transmitted slot holds a one-shot timer whose expiry resends up to retries_ times and then
 * reports kSessionTimeoutStatus. OnDatagram matches an answer to its slot by session and request
 * id; like a time-out, it then calls AfterAnswer to start the next queued slot.
 */
#include "mib/portable/session_layer.h"

namespace zp {

namespace {
// Handed by reference to the handler when a request ends without an answer; it lives for the whole
// program, so the reference stays valid.
const std::vector<DecodedBinding> kNoBindings;
}  // namespace

SessionLayer::SessionLayer(SnmpTransport& transport, OneShotTimers& timers)
    : transport_(transport), timers_(timers), sessions_(kSessionRecords), slots_(kRequestSlots) {}

int32_t SessionLayer::Start(ResponseHandler* handler) {
  if (!handler) return kMibNullPointer;
  bool again = handler_ != nullptr;
  handler_ = handler;
  // A second Start still installs the new handler but keeps the existing sessions and slots.
  if (again) return kMibSessionsStartedTwice;
  for (Session& s : sessions_) s = Session();
  for (Slot& s : slots_) s = Slot();
  return kMibOk;
}

int32_t SessionLayer::Stop() {
  for (Session& s : sessions_) {
    if (s.number == 0) continue;
    int32_t r = Close(s.number);
    // Stops at the first close that fails, leaving the handler installed and later sessions open.
    if (r != kMibOk) return r;
  }
  handler_ = nullptr;
  return kMibOk;
}

SessionLayer::Session* SessionLayer::FindSession(uint32_t number) {
  // 0 marks a free session record, so it is never looked up.
  if (number == 0) return nullptr;
  for (Session& s : sessions_)
    if (s.number == number) return &s;
  return nullptr;
}

SessionLayer::Slot* SessionLayer::FindSlot(uint32_t session, uint32_t request_id) {
  for (Slot& s : slots_)
    if (s.in_use && s.session == session && s.request_id == request_id) return &s;
  return nullptr;
}

size_t SessionLayer::slots_in_use() const {
  size_t n = 0;
  for (const Slot& s : slots_) n += s.in_use;
  return n;
}

void SessionLayer::FreeSlot(Slot& slot) {
  if (slot.timer_id) timers_.Stop(slot.timer_id);
  // The slot's number is its index, the same value that the session queue stores.
  uint16_t number = static_cast<uint16_t>(&slot - slots_.data());
  if (Session* s = FindSession(slot.session)) {
    for (size_t i = 0; i < s->queue.size(); ++i) {
      if (s->queue[i] == number) {
        s->queue.erase(s->queue.begin() + static_cast<long>(i));
        break;
      }
    }
  }
  slot = Slot();
}

int32_t SessionLayer::Open(uint32_t mode, const DeviceAddressPair& address, uint32_t* session,
                           uint16_t max_outstanding) {
  if (!session) return kMibNullPointer;
  uint32_t number = 0;
  int32_t r = transport_.OpenRecord(mode, address, &number);
  if (r != kMibOk) return r;
  if (FindSession(number)) {
    // The transport gave a number already in use, so the new record is closed again.
    transport_.CloseRecord(number);
    return kMibNoSession;
  }
  for (Session& s : sessions_) {
    if (s.number != 0) continue;
    s = Session();
    s.number = number;
    s.state = kIdle;
    // With 0 nothing could ever be outstanding, so at least one request may be in flight.
    s.max_outstanding = max_outstanding ? max_outstanding : 1;
    break;
  }
  *session = number;
  return kMibOk;
}

int32_t SessionLayer::Close(uint32_t session) {
  Session* s = FindSession(session);
  if (!s) return kMibNoSession;
  for (Slot& slot : slots_)
    if (slot.in_use && slot.session == session) FreeSlot(slot);
  *s = Session();
  return transport_.CloseRecord(session);
}

int32_t SessionLayer::SetTimeout(const MibTimeout* timeout) {
  if (!timeout) return kMibNullPointer;
  timeout_ms_ = timeout->milliseconds < kMinResponseTimeout ? kMinResponseTimeout
                                                            : timeout->milliseconds;
  retries_ = timeout->retries;
  return kMibOk;
}

int32_t SessionLayer::Begin(uint32_t session, uint8_t pdu, const uint8_t* community,
                            size_t community_length, uint32_t request_id) {
  Session* s = FindSession(session);
  // A session assembles one request at a time.
  if (!s || s->state == kAssembling) return kMibNoSession;
  for (Slot& slot : slots_) {
    if (slot.in_use) continue;
    slot = Slot();
    slot.in_use = true;
    slot.session = session;
    slot.community.assign(community, community + community_length);
    slot.pdu = pdu;
    slot.request_id = request_id;
    s->state = kAssembling;
    s->binding_count = 0;
    return kMibOk;
  }
  return kMibNoRequestSlot;  // the session stays idle
}

int32_t SessionLayer::AddBinding(uint32_t session, uint32_t request_id, const uint16_t* name,
                                 size_t name_count, const BerValue& value, bool* full) {
  Session* s = FindSession(session);
  if (!s || s->state != kAssembling) return kMibNoSession;
  Slot* slot = FindSlot(session, request_id);
  if (!slot) return kMibNoRequestSlot;
  std::vector<uint8_t> binding;
  int32_t r = AppendBinding(binding, name, name_count, value);
  if (r != kMibOk) return r;
  ++s->binding_count;
  // The size is computed as if the binding were added. The first binding may reach
  // kMaxFirstBindingMessage and later ones kMaxSharedMessage. A binding reported full is not
  // appended, though binding_count already counts it.
  size_t size = MessageSize(slot->bindings.size() + binding.size(), slot->community.size(),
                            static_cast<int32_t>(request_id));
  *full = s->binding_count == 1 ? size > kMaxFirstBindingMessage : size > kMaxSharedMessage;
  if (!*full) slot->bindings.insert(slot->bindings.end(), binding.begin(), binding.end());
  return kMibOk;
}

void SessionLayer::Abort(uint32_t session, uint32_t request_id) {
  if (Slot* slot = FindSlot(session, request_id)) FreeSlot(*slot);
  if (Session* s = FindSession(session)) {
    s->state = kIdle;
    s->binding_count = 0;
  }
}

int32_t SessionLayer::Send(uint32_t session, uint32_t request_id) {
  Session* s = FindSession(session);
  if (!s || s->state != kAssembling) return kMibNoSession;
  // Assembly ends before the slot is looked up, so the session is idle again even when the slot is
  // gone.
  s->binding_count = 0;
  s->state = kIdle;
  Slot* slot = FindSlot(session, request_id);
  if (!slot) return kMibNoRequestSlot;
  int32_t r = EncodeMessage(slot->pdu, slot->community.data(), slot->community.size(),
                            static_cast<int32_t>(request_id), slot->bindings.data(),
                            slot->bindings.size(), slot->message);
  if (r == kMibOk) {
    // Only the encoded message is needed from here on.
    slot->community.clear();
    slot->bindings.clear();
    r = SendOrQueue(*s, static_cast<uint16_t>(slot - slots_.data()));
  }
  // A failure to encode, to start a timer or to queue releases the slot.
  if (r != kMibOk) FreeSlot(*slot);
  return r;
}

int32_t SessionLayer::Transmit(Slot& slot, uint32_t delay_if_refused) {
  // A negative result is a refusal. The timer still starts, with delay_if_refused instead of the
  // response time-out, so its expiry resends. The result returned is that of the timer start, not
  // of the send.
  int32_t sent = transport_.Transmit(slot.session, slot.message.data(), slot.message.size());
  return timers_.Start(&slot.timer_id, sent < 0 ? delay_if_refused : timeout_ms_, &OnTimer,
                       reinterpret_cast<uintptr_t>(this));
}

int32_t SessionLayer::SendOrQueue(Session& s, uint16_t slot_number) {
  Slot& slot = slots_[slot_number];
  if (s.outstanding < s.max_outstanding) {
    slot.repeats = 0;
    int32_t r = Transmit(slot, kRefusedRetryDelay);
    if (r != kMibOk) return r;
    // Counted only once its timer runs, so a request with no time-out never holds an outstanding
    // place.
    ++s.outstanding;
    return kMibOk;
  }
  if (s.queue.size() >= kSessionQueue) return kMibQueueFull;
  s.queue.push_back(slot_number);
  return kMibOk;
}

// Timer callback: user carries the SessionLayer pointer passed in Transmit.
void SessionLayer::OnTimer(uint16_t timer_id, uintptr_t user) {
  reinterpret_cast<SessionLayer*>(user)->TimerExpired(timer_id);
}

void SessionLayer::TimerExpired(uint16_t timer_id) {
  Slot* slot = nullptr;
  for (Slot& s : slots_)
    if (s.in_use && s.timer_id == timer_id) slot = &s;
  if (!slot) return;
  // Cleared first so that FreeSlot does not stop a timer that has already ended.
  slot->timer_id = 0;  // this timer has ended
  // With retries_ at 2 the request goes out up to three times, and the third expiry ends it.
  if (slot->repeats < retries_) {
    ++slot->repeats;
    if (Transmit(*slot, timeout_ms_) == kMibOk) return;
  }
  EndAsTimeout(*slot);
}

void SessionLayer::EndAsTimeout(Slot& slot) {
  // Copied because FreeSlot resets the slot.
  uint32_t session = slot.session;
  uint32_t request_id = slot.request_id;
  FreeSlot(slot);
  if (handler_)
    handler_->OnResponse(nullptr, kSessionTimeoutStatus, session, nullptr, request_id, 0, 0,
                         kNoBindings);
  AfterAnswer(session);
}

void SessionLayer::AfterAnswer(uint32_t session) {
  Session* s = FindSession(session);
  if (!s) return;  // closed by the handler
  if (s->outstanding) --s->outstanding;
  // Returns after the first queued request that starts, so each answer or time-out releases at
  // most one. A request whose timer cannot start is reported as timed out, and the next one is
  // tried.
  while (s->outstanding < s->max_outstanding && !s->queue.empty()) {
    uint16_t number = s->queue.front();
    s->queue.erase(s->queue.begin());
    Slot& slot = slots_[number];
    slot.repeats = 0;
    if (Transmit(slot, kRefusedRetryDelay) == kMibOk) {
      ++s->outstanding;
      return;
    }
    // No timer for it: end it now rather than leave it without a time-out. The handler
    // may close the session, so look it up again.
    uint32_t request_id = slot.request_id;
    FreeSlot(slot);
    if (handler_)
      handler_->OnResponse(nullptr, kSessionTimeoutStatus, session, nullptr, request_id, 0, 0,
                           kNoBindings);
    s = FindSession(session);
    if (!s) return;
  }
}

void SessionLayer::OnDatagram(uint32_t session, const DeviceAddressPair* from,
                              const uint8_t* data, size_t size, int32_t status) {
  DecodedResponse answer;
  DecodeStatus decoded = DecodeGetResponse(data, size, answer);
  if (decoded == DecodeStatus::kBadMessage) return;
  uint32_t request_id = static_cast<uint32_t>(answer.request_id);
  Slot* slot = FindSlot(session, request_id);
  // ended holds only for a slot whose message was encoded and whose session is still open.
  bool ended = slot && slot->message.size() && FindSession(session);
  if (slot) {
    // A slot still being assembled has sent nothing: the answer cannot be its own.
    if (!ended) return;
    bool was_queued = false;
    Session* s = FindSession(session);
    for (uint16_t q : s->queue) was_queued |= (&slots_[q] == slot);
    // A queued slot has not been transmitted yet, so the answer is ignored and the slot is kept.
    if (was_queued) return;
    FreeSlot(*slot);
  }
  // Without a matching slot, as after a time-out, a decoded answer still reaches the handler but
  // frees no outstanding place.
  if (handler_) {
    if (decoded == DecodeStatus::kOk) {
      handler_->OnResponse(from, status, session, &answer.community, request_id,
                           answer.error_status, answer.error_index, answer.bindings);
    } else if (ended) {
      // The answer ended its slot although its bindings did not decode: report it, so
      // that the request still completes.
      handler_->OnResponse(from, kMibError, session, &answer.community, request_id, 0, 0,
                           kNoBindings);
    }
  }
  if (ended) AfterAnswer(session);
}

}  // namespace zp
