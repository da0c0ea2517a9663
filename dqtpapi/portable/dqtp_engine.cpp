/*
 * The engine keeps end points, each bound to the Transport whose type matches the remote address,
 * with a list of pending requests and a list of event registrations. Send rewrites registration
 * requests, transmits and queues the request. Tick reads from end points that ShouldRead allows,
 * sends event reports to DispatchEvent and everything else to HandleReply, then handles time-outs
 * and retries and finishes end points that are closing. A request completes through the host's
 * CompleteSync or through a CallbackJob started by the host, which RunCallbackJob runs and then
 * frees. An unbind that cannot finish at once marks the end point kEndPointClosing until its
 * requests and registrations are gone.
 */
#include "dqtpapi/portable/dqtp_engine.h"

#include <cstdlib>
#include <cstring>

#include "base/portable/byte_io.h"
#include "contracts/portable/dqtp_address.h"
#include "dqtpapi/portable/dqtp_header.h"

namespace dqtp {

// This counter is shared by all engines. Each new end point takes the next value, and a failed
// Open also uses one up.
uintptr_t Engine::next_handle_ = 0x1000;

namespace {

// At most this many datagrams are read from one end point per tick, so a flood cannot keep
// the manager thread from its other work.
constexpr int kDatagramsPerTick = 256;

}  // namespace

// The held-for-callback flag is cleared before the callback runs. Afterwards the reply record and
// the job are freed, so the callback must not keep the reply.
void RunCallbackJob(CallbackJob* job) {
  if (DqtpMemoryBlock* block = ReplyBlock(job->op, job->reply))
    block->flags = static_cast<uint8_t>(block->flags & ~kBlockHeldForCallback);
  if (job->callback) job->callback(job->user, job->result, job->reply);
  FreeReply(job->op, job->reply);
  delete job;
}

Engine::Engine(EngineHost& host, std::vector<Transport*> transports)
    : host_(host), transports_(std::move(transports)) {}

Engine::~Engine() { CloseAll(true); }

Transport* Engine::FindTransport(uint16_t type) {
  for (Transport* t : transports_)
    if (t->Type() == type) return t;
  return nullptr;
}

EndPoint* Engine::Find(uintptr_t handle) {
  for (auto& ep : end_points_)
    if (ep->handle == handle) return ep.get();
  return nullptr;
}

// ---- bind and unbind -----------------------------------------------------------------------
uint16_t Engine::Bind(const DqtpAddress& remote, const DqtpAddress* local, const DqtpBindTiming& timing,
                      uintptr_t* handle) {
  Transport* transport = FindTransport(remote.type);
  // With no transport for the address type, an engine that has no end points reports no resources
  // and one that has end points reports a bad argument.
  if (!transport) return end_points_.empty() ? kResultNoResources : kResultBadArgument;
  for (auto& ep : end_points_) {
    // An end point that an unbind is still closing is not taken over: a new one is made.
    if ((ep->flags & kEndPointClosing) || !SameAddress(ep->remote, remote)) continue;
    ep->flags |= kEndPointActive;
    ep->timing = timing;
    *handle = ep->handle;
    return kResultSuccess;
  }
  auto ep = std::make_unique<EndPoint>();
  ep->handle = next_handle_++;
  ep->flags = kEndPointActive;
  ep->remote = remote;
  if (local) {
    ep->local = *local;
  } else {
    // Without a local address only its type is set, taken from the remote.
    ep->local.type = remote.type;
  }
  ep->timing = timing;
  ep->transport = transport;
  // A failed Open discards the new end point before it is listed.
  if (!transport->Open(*ep)) return kResultNoResources;
  *handle = ep->handle;
  end_points_.push_back(std::move(ep));
  return kResultSuccess;
}

uint16_t Engine::Unbind(uintptr_t handle, void* waiter, bool* deferred) {
  *deferred = false;
  for (auto it = end_points_.begin(); it != end_points_.end(); ++it) {
    EndPoint& ep = **it;
    if (ep.handle != handle) continue;
    // A second unbind while the first is still closing, like an unknown handle, gets
    // kResultWrongManager.
    if (ep.flags & kEndPointClosing) return kResultWrongManager;
    if (CloseEndPoint(ep, false)) {
      end_points_.erase(it);
      return kResultSuccess;
    }
    // The waiter is completed with success by CloseEndPoint once a later Tick finds nothing left.
    ep.unbind_waiter = waiter;
    *deferred = true;
    return kResultSuccess;
  }
  return kResultWrongManager;
}

void Engine::MarkDisconnected(EndPoint& ep) {
  // The transport is closed only on the first call, which makes repeated disconnects harmless.
  if (!(ep.flags & kEndPointDisconnected)) ep.transport->Close(ep);
  ep.flags |= kEndPointDisconnected;
}

// Completes or frees every request and registration it can, then returns true when nothing
// remains. Sync requests get a time-out at once. Requests whose callback is running wait for it
// unless forced. Async requests with a callback get a time-out callback through Finish unless
// forced.
bool Engine::CloseEndPoint(EndPoint& ep, bool forced) {
  MarkDisconnected(ep);
  for (auto it = ep.pending.begin(); it != ep.pending.end();) {
    PendingRequest& req = *it;
    bool free_now;
    if (req.mode & kModeSync) {
      host_.CompleteSync(req.waiter, kResultTimeout);
      free_now = true;
    } else if (req.mode & kModeCallbackRunning) {
      // A forced close releases running callback threads without waiting for them to end.
      free_now = forced || host_.CallbackEnded(req.thread);
      if (free_now) host_.ReleaseCallback(req.thread);
    } else if (!forced && req.callback) {
      // An accepted request gets exactly one completion, also when its end point goes.
      free_now = !Finish(req, kResultTimeout) ? false : true;
    } else {
      free_now = true;
    }
    it = free_now ? ep.pending.erase(it) : std::next(it);
  }
  for (auto it = ep.registrations.begin(); it != ep.registrations.end();) {
    // With its mask cleared, the registration receives no further events while it waits for its
    // threads.
    it->mask = EventMask{};
    FreeEndedSlots(*it);
    if (forced || !ThreadsRunning(*it)) {
      for (uintptr_t& t : it->threads)
        if (t) host_.ReleaseCallback(t), t = 0;
      it = ep.registrations.erase(it);
    } else {
      ++it;
    }
  }
  if (ep.pending.empty() && ep.registrations.empty()) {
    if (ep.unbind_waiter) host_.CompleteSync(ep.unbind_waiter, kResultSuccess);
    ep.unbind_waiter = nullptr;
    return true;
  }
  // The flag stops Bind and Send from using the end point, and Tick retries the close on each
  // pass.
  ep.flags |= kEndPointClosing;
  return false;
}

bool Engine::CloseAll(bool forced) {
  bool all = true;
  for (auto it = end_points_.begin(); it != end_points_.end();) {
    if (CloseEndPoint(**it, forced)) {
      it = end_points_.erase(it);
    } else {
      all = false;
      ++it;
    }
  }
  return all;
}

void Engine::CleanupTransports() {
  for (Transport* t : transports_) t->Cleanup();
}

// ---- sending ----------------------------------------------------------------------------------
bool Engine::Transmit(EndPoint& ep, PendingRequest& req) {
  // Sequence 0 marks a request not on the wire and is never matched by HandleReply, so it is
  // skipped: after 65535 the counter wraps to 0 and moves on to 1.
  if (++sequence_ == 0) ++sequence_;
  req.sequence = sequence_;
  zp::StoreBe16(req.packet.data() + 6, sequence_);
  bool ok = !(ep.flags & kEndPointDisconnected) && ep.transport->Send(ep, req.packet.data(), req.packet.size());
  if (ok) {
    // Setting poll_counter to all ones makes the next ShouldRead increment it to 0, which every
    // divisor divides, so the first tick after a send reads replies.
    ep.poll_counter = 0xFFFFFFFFu;
  } else {
    // A failed send keeps sequence 0, so no reply can match it, and ProcessTimeouts sends it again
    // while transmissions remain.
    req.sequence = 0;
    MarkDisconnected(ep);
  }
  req.tick = host_.Now();
  // A failed send still uses up one transmission and restarts the time-out clock.
  --req.left;
  return ok;
}

// Acts only on Append or Delete of the registrations attribute whose entry names a local receiver.
// A Registration is matched by object, callback and context, or created for an append, and its
// mask is set from the entry's event ids. The request is then encoded again with the end point's
// local address in place of the receiver. *created tells Send to drop a new registration when a
// later step fails.
uint16_t Engine::PrepareRegistration(EndPoint& ep, SendRequest& q, bool* created, Registration** out) {
  *created = false;
  *out = nullptr;
  const DqtpRegistrationEntry* entry = nullptr;
  uint32_t object = 0;
  if (q.header.op == kOpAppendToList) {
    auto* r = static_cast<const DqtpListChange*>(q.request);
    if (r->attribute != kAttributeRegistrations) return kResultSuccess;
    entry = static_cast<const DqtpRegistrationEntry*>(r->value);
    object = r->object;
  } else if (q.header.op == kOpDeleteFromList) {
    auto* r = static_cast<const DqtpListRemoval*>(q.request);
    if (r->attribute != kAttributeRegistrations || r->kind != 3) return kResultSuccess;
    entry = static_cast<const DqtpRegistrationEntry*>(r->pointer);
    object = r->object;
  } else {
    return kResultSuccess;
  }
  if (!entry || entry->address.type != kAddressLocalReceiver) return kResultSuccess;
  DqtpCallback cb = ReceiverCallback(entry->address);
  uintptr_t context = ReceiverContext(entry->address);
  Registration* reg = nullptr;
  for (Registration& r : ep.registrations)
    if (r.object == object && r.callback == cb && r.context == context) {
      reg = &r;
      break;
    }
  if (q.header.op == kOpAppendToList) {
    if (!reg) {
      ep.registrations.emplace_back();
      reg = &ep.registrations.back();
      reg->object = object, reg->callback = cb, reg->context = context;
      *created = true;
    }
    reg->mask = EventMask{};
    // When the event array is null the mask stays empty.
    for (uint16_t i = 0; i < entry->count && entry->events; ++i) reg->mask.Set(entry->events[i]);
  } else {
    // Deleting a registration that was never appended is refused.
    if (!reg) return kResultBadArgument;
    // The emptied mask lets Tick erase the registration once its callback threads have ended.
    reg->mask = EventMask{};
  }
  *out = reg;
  // Encode again with the end point's own address in place of the local receiver.
  DqtpRegistrationEntry wire = *entry;
  wire.address = ep.local;
  DqtpHeader header = q.header;
  std::vector<uint8_t> packet;
  int res;
  if (q.header.op == kOpAppendToList) {
    DqtpListChange change = *static_cast<const DqtpListChange*>(q.request);
    change.value = &wire;
    res = EncodeRequest(&header, &change, &packet);
  } else {
    DqtpListRemoval removal = *static_cast<const DqtpListRemoval*>(q.request);
    removal.pointer = &wire;
    res = EncodeRequest(&header, &removal, &packet);
  }
  if (res != kCoderDone) return kResultNoResources;
  q.packet = std::move(packet);
  // The events flag makes ShouldRead poll this end point for event reports.
  if (q.header.op == kOpAppendToList) ep.flags |= kEndPointEvents;
  return kResultSuccess;
}

uint16_t Engine::Send(SendRequest& q) {
  EndPoint* ep = Find(q.end_point);
  if (!ep || !(ep->flags & kEndPointActive) || (ep->flags & kEndPointClosing)) return kResultNoEndPoint;
  if (ep->flags & kEndPointDisconnected) return kResultDisconnected;
  bool created = false;
  Registration* reg = nullptr;
  uint16_t res = PrepareRegistration(*ep, q, &created, &reg);
  if (res != kResultSuccess) {
    // A registration created here is the last element of the list, so pop_back removes exactly
    // that one.
    if (created) ep->registrations.pop_back();
    return res;
  }
  PendingRequest req;
  req.mode = q.mode;
  // The count of transmissions is copied from the end point's timing, narrowed to 8 bits.
  req.left = static_cast<uint8_t>(ep->timing.transmissions);
  req.op = q.header.op;
  req.packet = std::move(q.packet);
  req.waiter = q.waiter;
  req.reply_record = q.reply_record;
  req.callback = q.callback;
  req.user = q.user;
  // A request whose first send fails is never queued.
  if (!Transmit(*ep, req)) return kResultDisconnected;
  ep->pending.push_back(std::move(req));
  // Only async requests report success right away; the rest report pending until CompleteSync.
  return q.mode == kModeAsync ? uint16_t{kResultSuccess} : kResultPending;
}

// ---- receiving ------------------------------------------------------------------------------
bool Engine::CutPacket(std::vector<uint8_t>* buf, std::vector<uint8_t>* packet) {
  std::vector<uint8_t>& b = *buf;
  for (;;) {
    if (b.empty()) return false;
    bool bad = b[0] != 0xCD || (b.size() >= 2 && b[1] != 0xCA) || (b.size() >= 3 && b[2] != kVersion);
    if (bad) {
      // Resynchronise on the next 0xCD after the first byte; drop everything before it.
      size_t next = 1;
      while (next < b.size() && b[next] != 0xCD) ++next;
      b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(next));
      continue;
    }
    // A header still arriving is kept: a stream may split a packet anywhere.
    if (b.size() < kHeaderSize) return false;
    // A packet's size is the header size plus the data length at bytes 8 and 9.
    size_t length = kHeaderSize + zp::LoadBe16(b.data() + 8);
    if (b.size() < length) return false;
    packet->assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
    return true;
  }
}

bool Engine::ReceivePacket(EndPoint& ep, std::vector<uint8_t>* packet) {
  // Packets already cut from an earlier datagram are handed out first, one per call.
  if (!ep.framed.empty()) {
    *packet = std::move(ep.framed.front());
    ep.framed.pop_front();
    return true;
  }
  if (ep.transport->Datagram()) {
    // Each datagram is framed on its own; a remnant that is no whole packet is dropped.
    for (int i = 0; i < kDatagramsPerTick && !(ep.flags & kEndPointDisconnected); ++i) {
      std::vector<uint8_t> datagram;
      int got = ep.transport->ReceiveDatagram(ep, &datagram);
      if (got < 0) {
        MarkDisconnected(ep);
        return false;
      }
      // A return of 0 means no datagram is waiting; a negative return disconnects the end point.
      if (got == 0) return false;
      std::vector<uint8_t> cut;
      while (CutPacket(&datagram, &cut)) ep.framed.push_back(std::move(cut));
      if (!ep.framed.empty()) {
        *packet = std::move(ep.framed.front());
        ep.framed.pop_front();
        return true;
      }
    }
    return false;
  }
  // Stream: everything waiting behind the left-over bytes.
  if (!(ep.flags & kEndPointDisconnected)) {
    // All bytes the transport reports as waiting are appended to the left-over bytes. On a read
    // error the buffer is cut back to its old size and the end point is disconnected.
    int waiting = ep.transport->Available(ep);
    if (waiting < 0) {
      MarkDisconnected(ep);
    } else if (waiting > 0) {
      size_t old = ep.leftover.size();
      ep.leftover.resize(old + static_cast<size_t>(waiting));
      int got = ep.transport->Receive(ep, ep.leftover.data() + old, static_cast<size_t>(waiting));
      if (got < 0) {
        ep.leftover.resize(old);
        MarkDisconnected(ep);
      } else {
        ep.leftover.resize(old + static_cast<size_t>(got));
      }
    }
  }
  // Left-over bytes are still framed after a disconnect, so packets already received are not lost.
  return CutPacket(&ep.leftover, packet);
}

// Reverses PrepareRegistration for a List reply. The first entry that carries the end point's own
// address is shown as a local receiver with the first registration's callback and context, and no
// later entry is changed.
void Engine::RewriteRegistrationList(EndPoint& ep, DqtpListReply* reply) {
  if (ep.registrations.empty() || !reply->values) return;
  const Registration& first = ep.registrations.front();
  for (uint16_t i = 0; i < reply->count; ++i) {
    auto* entry = static_cast<DqtpRegistrationEntry*>(reply->values[i]);
    if (entry && SameAddress(entry->address, ep.local)) {
      entry->address = LocalReceiverAddress(first.callback, first.context);
      return;
    }
  }
}

void Engine::HandleReply(EndPoint& ep, const std::vector<uint8_t>& packet) {
  uint16_t sequence = zp::LoadBe16(packet.data() + 6);
  uint16_t op = zp::LoadBe16(packet.data() + 4);
  auto it = ep.pending.begin();
  for (; it != ep.pending.end(); ++it)
    if (it->sequence == sequence && !(it->mode & kModeCallbackRunning)) break;
  if (it == ep.pending.end()) return;
  PendingRequest& req = *it;
  // A reply of another operation is never decoded into this request's record.
  if (op != req.op) return;
  bool sync = req.mode & kModeSync;
  DecodeResult d = DecodePacket(packet.data(), packet.size(), req.packet.data(), req.packet.size(),
                                sync ? req.reply_record : nullptr);
  if (d.coder != kCoderDone) return;
  if (d.decoded && op == kOpList) {
    auto* list = static_cast<DqtpListReply*>(d.record);
    if (list->attribute == kAttributeRegistrations) RewriteRegistrationList(ep, list);
  }
  if (sync) {
    host_.CompleteSync(req.waiter, d.status);
    ep.pending.erase(it);
    return;
  }
  if (!req.callback) {
    FreeReply(op, d.record);
    ep.pending.erase(it);
    return;
  }
  // Deliver owns the record from here on and frees it itself when no thread starts.
  req.thread = Deliver(req.callback, req.user, d.status, op, d.record);
  if (!req.thread) {
    ep.pending.erase(it);
    return;
  }
  req.mode |= kModeCallbackRunning;
  // Once the callback runs, the request waits only for its thread to end; ProcessTimeouts then
  // releases and erases it.
  req.sequence = 0;
}

// The job takes ownership of reply. If the job cannot be made or the host starts no thread, the
// reply is freed and 0 is returned.
uintptr_t Engine::Deliver(DqtpCallback cb, uintptr_t user, uint16_t result, uint16_t op, void* reply) {
  auto* job = new (std::nothrow) CallbackJob{cb, user, result, op, reply};
  if (!job) {
    FreeReply(op, reply);
    return 0;
  }
  uintptr_t thread = host_.StartCallback(job);
  if (!thread) {
    FreeReply(op, reply);
    delete job;
  }
  return thread;
}

// Releases every slot whose callback thread has ended, leaving the slot free for a new event.
void Engine::FreeEndedSlots(Registration& reg) {
  for (uintptr_t& t : reg.threads)
    if (t && host_.CallbackEnded(t)) host_.ReleaseCallback(t), t = 0;
}

bool Engine::ThreadsRunning(Registration& reg) {
  for (uintptr_t t : reg.threads)
    if (t) return true;
  return false;
}

// The packet is decoded again for each registration because each one filters the entries in place,
// keeping order, to those its mask holds. Each callback then owns its own report.
void Engine::DispatchEvent(EndPoint& ep, const std::vector<uint8_t>& packet) {
  for (Registration& reg : ep.registrations) {
    FreeEndedSlots(reg);
    if (!reg.callback) continue;
    DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
    if (d.coder != kCoderDone || !d.decoded) continue;
    auto* report = static_cast<DqtpEventReport*>(d.record);
    uint8_t kept = 0;
    for (uint8_t i = 0; i < report->count; ++i)
      if (reg.mask.Has(report->entries[i].event)) report->entries[kept++] = report->entries[i];
    report->count = kept;
    int slot = -1;
    for (int i = 0; i < kCallbackSlots && slot < 0; ++i)
      if (!reg.threads[i]) slot = i;
    // A report with no kept entries, or one with all kCallbackSlots busy, is freed and not
    // delivered to this registration.
    if (!kept || slot < 0) {
      FreeReply(kOpEvent, report);
      continue;
    }
    reg.threads[slot] = Deliver(reg.callback, reg.context, kResultSuccess, kOpEvent, report);
  }
}

// Counts one poll per call. Replies are read every reply_divisor polls while some request still
// waits for one, and events every event_divisor polls while some registration has a non-empty
// mask. A disconnected or closing end point is never read.
bool Engine::ShouldRead(EndPoint& ep) {
  ++ep.poll_counter;
  if (ep.flags & (kEndPointDisconnected | kEndPointClosing)) return false;
  if ((ep.flags & kEndPointActive) && ep.poll_counter % ep.reply_divisor == 0)
    for (const PendingRequest& r : ep.pending)
      if (!(r.mode & kModeCallbackRunning)) return true;
  if ((ep.flags & kEndPointEvents) && ep.poll_counter % ep.event_divisor == 0)
    for (const Registration& r : ep.registrations)
      if (!r.mask.Empty()) return true;
  return false;
}

// ---- time-outs and the tick --------------------------------------------------------------
bool Engine::Finish(PendingRequest& req, uint16_t result) {
  if (req.mode & kModeSync) {
    host_.CompleteSync(req.waiter, result);
    return true;
  }
  if (!req.callback) return true;
  // A time-out or disconnect callback gets a null reply.
  req.thread = Deliver(req.callback, req.user, result, req.op, nullptr);
  if (!req.thread) return true;
  req.mode |= kModeCallbackRunning;
  req.sequence = 0;
  return false;
}

void Engine::ProcessTimeouts(EndPoint& ep) {
  uint32_t now = host_.Now();
  for (auto it = ep.pending.begin(); it != ep.pending.end();) {
    PendingRequest& req = *it;
    bool erase = false;
    if (req.mode & kModeCallbackRunning) {
      if (host_.CallbackEnded(req.thread)) {
        host_.ReleaseCallback(req.thread);
        erase = true;
      }
    } else if (req.sequence == 0 && req.left != 0) {
      Transmit(ep, req);
    } else {
      // The absolute value of the signed difference survives a wrap of Now. For example, now 5 and
      // tick 0xFFFFFFFB give an elapsed time of 10.
      int32_t diff = static_cast<int32_t>(now - req.tick);
      uint32_t elapsed = diff < 0 ? 0u - static_cast<uint32_t>(diff) : static_cast<uint32_t>(diff);
      if (elapsed > ep.timing.response_timeout_ms) {
        // Once its transmissions are used up, or after a disconnect, the request completes with a
        // disconnect result or a time-out.
        if (req.left != 0 && !(ep.flags & kEndPointDisconnected))
          Transmit(ep, req);
        else
          erase = Finish(req, (ep.flags & kEndPointDisconnected) ? kResultDisconnected : kResultTimeout);
      }
    }
    it = erase ? ep.pending.erase(it) : std::next(it);
  }
}

void Engine::Tick() {
  for (auto& ep : end_points_) {
    if (!ShouldRead(*ep)) continue;
    std::vector<uint8_t> packet;
    while (ReceivePacket(*ep, &packet)) {
      // The op word at bytes 4 and 5 decides whether the packet is an event report or a reply.
      if (zp::LoadBe16(packet.data() + 4) == kOpEventReport)
        DispatchEvent(*ep, packet);
      else
        HandleReply(*ep, packet);
    }
  }
  // A second pass, after all reading, runs time-outs and drops registrations whose mask is empty
  // and whose threads have all ended.
  for (auto it = end_points_.begin(); it != end_points_.end();) {
    EndPoint& ep = **it;
    // A closing end point skips time-outs; CloseEndPoint alone decides when it can go.
    if (ep.flags & kEndPointClosing) {
      if (CloseEndPoint(ep, false)) {
        it = end_points_.erase(it);
        continue;
      }
    } else {
      ProcessTimeouts(ep);
      for (auto r = ep.registrations.begin(); r != ep.registrations.end();) {
        FreeEndedSlots(*r);
        if (r->mask.Empty() && !ThreadsRunning(*r))
          r = ep.registrations.erase(r);
        else
          ++r;
      }
    }
    ++it;
  }
}

}  // namespace dqtp
