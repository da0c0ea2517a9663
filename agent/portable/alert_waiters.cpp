/*
 * Keeps one Waiter per client id in a map, each shared by pointer, so a Wait in progress keeps its
 * Waiter even after End, Expire or EndAll erases it from the map. Deliver finds a waiter by its
 * registration number and queues a copy of the trap, and Wait takes alerts from the front of that
 * queue. Ending a waiter gathers its registration under the lock and calls `close` only after the
 * lock is released, just as Wait calls `open` unlocked.
 */
#include "agent/portable/alert_waiters.h"

#include <algorithm>
#include <chrono>

namespace zp {
namespace {

// Copies value->length bytes, so the alert no longer depends on the library's memory; the caller
// must pass a non-null value.
AlertValue CopyValue(const MibValue* value) {
  AlertValue copy;
  copy.type = value->type;
  const uint8_t* bytes = ValueBytes(value);
  copy.data.assign(bytes, bytes + value->length);
  return copy;
}

}  // namespace

QueuedAlert CopyTrap(const DeviceAddressPair* from, int32_t status, uint16_t community,
                     MibObjectHandle enterprise, int32_t generic, int32_t specific,
                     uint32_t time_stamp, uint16_t count, const MibRowEntry* rows) {
  QueuedAlert alert;
  if (from) {
    alert.has_sender = true;
    alert.sender = *from;
  }
  alert.status = status;
  alert.community = community;
  alert.enterprise = enterprise;
  alert.generic_trap = generic;
  alert.specific_trap = specific;
  alert.time_stamp = time_stamp;
  // Null rows give an alert with no variables whatever the count.
  for (uint16_t i = 0; rows && i < count; ++i) {
    AlertVariable variable;
    variable.object = rows[i].handle;
    if (rows[i].value) {
      variable.has_value = true;
      variable.value = CopyValue(rows[i].value);
    }
    // Extra indexes beyond kMaxIndexValues are dropped; a null index becomes an empty AlertValue
    // so the later indexes keep their places.
    const uint16_t indexes = std::min<uint16_t>(rows[i].index_count, kMaxIndexValues);
    for (uint16_t j = 0; j < indexes; ++j)
      variable.indexes.push_back(rows[i].index[j] ? CopyValue(rows[i].index[j]) : AlertValue{});
    alert.variables.push_back(std::move(variable));
  }
  return alert;
}

AlertWaiters::AlertWaiters(TickClock& clock, OpenHook open, CloseHook close)
    : clock_(clock), open_(std::move(open)), close_(std::move(close)) {}

AlertWaiters::~AlertWaiters() { EndAll(); }

int32_t AlertWaiters::Wait(int32_t id, int32_t context, uint32_t wait_ms, QueuedAlert* out) {
  std::unique_lock<std::mutex> guard(lock_);
  WaiterPtr waiter;
  auto it = waiters_.find(id);
  if (it != waiters_.end()) {
    // A wrong context returns before anything changes.
    if (it->second->context != context) return kRefused;
    waiter = it->second;
  } else {
    waiter = std::make_shared<Waiter>();
    waiter->id = id;
    waiter->context = context;
    // Skips 0 when the counter wraps, so no registration is ever 0.
    do {
      ++last_registration_;
    } while (last_registration_ == 0);
    waiter->registration = last_registration_;
    waiter->last_seen = clock_.Now();
    // The waiter is in the table before its stream opens, so a second Wait with the same id finds
    // it instead of opening another registration. Raising `waits` keeps Expire from ending it
    // meanwhile.
    waiters_[id] = waiter;
    const uint32_t registration = waiter->registration;
    ++waiter->waits;
    guard.unlock();
    const int32_t opened = open_(registration);
    guard.lock();
    --waiter->waits;
    if (opened < 0) {
      auto same = waiters_.find(id);
      // Erases only if the entry is still this waiter, since an End during the open may have
      // removed it.
      if (same != waiters_.end() && same->second == waiter) waiters_.erase(same);
      waiter->ended = true;
      changed_.notify_all();
      return opened;
    }
    if (waiter->ended) {  // ended while its registration was being opened
      guard.unlock();
      close_(registration);
      return kEnded;
    }
  }
  ++waiter->waits;
  // Example: a wait_ms of 60000 becomes 5000 ms; the wait ends early when the waiter ends or an
  // alert arrives.
  const auto wait = std::chrono::milliseconds(std::min(wait_ms, kLongestWaitMs));
  changed_.wait_for(guard, wait, [&] { return waiter->ended || !waiter->queue.empty(); });
  --waiter->waits;
  // Idle time for Expire counts from each return.
  waiter->last_seen = clock_.Now();
  // EndLocked clears the queue, so an ended waiter never has an alert to hand out.
  if (!waiter->queue.empty()) {
    *out = std::move(waiter->queue.front());
    waiter->queue.erase(waiter->queue.begin());
    out->context = waiter->context;
    return kDelivered;
  }
  return waiter->ended ? kEnded : kNone;
}

int32_t AlertWaiters::End(int32_t id, int32_t context) {
  std::vector<uint32_t> closes;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = waiters_.find(id);
    // An unknown id is not an error: 0, and nothing happens.
    if (it != waiters_.end() && it->second->context != context) return kRefused;
    if (it != waiters_.end()) EndLocked(it->second, &closes);
  }
  Close(closes);
  return 0;
}

void AlertWaiters::Deliver(uint32_t registration, const QueuedAlert& alert) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& entry : waiters_) {
    Waiter& waiter = *entry.second;
    if (waiter.registration != registration) continue;
    // A full queue loses its oldest alert: when a 65th alert arrives, the first is erased.
    if (waiter.queue.size() >= kQueueLimit) waiter.queue.erase(waiter.queue.begin());
    waiter.queue.push_back(alert);
    changed_.notify_all();
    return;
  }
}

void AlertWaiters::Expire() {
  std::vector<uint32_t> closes;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t now = clock_.Now();
    std::vector<WaiterPtr> idle;
    for (auto& entry : waiters_) {
      const Waiter& waiter = *entry.second;
      // A waiter with a Wait in progress never expires. Example: last_seen 1000 and now 61000 give
      // 60000, which ends it.
      if (waiter.waits == 0 &&
          TickDifference(now, waiter.last_seen) >= static_cast<int32_t>(kIdleTimeoutMs))
        idle.push_back(entry.second);
    }
    // Ended in a second pass because EndLocked erases from the map being walked above.
    for (const WaiterPtr& waiter : idle) EndLocked(waiter, &closes);
  }
  Close(closes);
}

void AlertWaiters::EndAll() {
  std::vector<uint32_t> closes;
  {
    std::lock_guard<std::mutex> guard(lock_);
    while (!waiters_.empty()) EndLocked(waiters_.begin()->second, &closes);
  }
  Close(closes);
}

size_t AlertWaiters::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return waiters_.size();
}

void AlertWaiters::EndLocked(WaiterPtr waiter, std::vector<uint32_t>* closes) {
  waiter->ended = true;
  waiter->queue.clear();
  waiters_.erase(waiter->id);
  closes->push_back(waiter->registration);
  // Wakes every blocked Wait; each one checks its own waiter's state again.
  changed_.notify_all();
}

void AlertWaiters::Close(const std::vector<uint32_t>& registrations) {
  for (uint32_t registration : registrations) close_(registration);
}

}  // namespace zp
