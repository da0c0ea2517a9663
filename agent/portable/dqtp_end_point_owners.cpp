/*
 * Keeps a per-process table of which holder owns each address, with at most one pending wake-up
 * per holder, both guarded by mutex_. Take claims a free address, or leaves the caller's wake-up
 * through Keep when another holder has it. HeldByAnother leaves the wake-up the same way but never
 * claims. Let drops the caller's ownership, moves out every wake-up left for that address and runs
 * them after unlocking, so a wake-up may call Take again without deadlocking on the non-recursive
 * mutex. Forget only drops a holder's wake-up.
 */
#include "agent/portable/dqtp_end_point_owners.h"

#include <algorithm>
#include <cstring>

#include "contracts/portable/dqtp_address.h"

namespace zp {

namespace {

// The library's own comparison; an address it cannot compare (a type without a transport,
// which no bind accepts) is the same only as an equal one.
bool SameEndPoint(const dqtp::DqtpAddress& a, const dqtp::DqtpAddress& b) {
  return dqtp::SameAddress(a, b) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Linear scan; owners_ holds at most one entry per address because Take adds one only when this
// returns null.
const void* DqtpEndPointOwners::HolderOf(const dqtp::DqtpAddress& address) {
  for (const Owner& o : owners_)
    if (SameEndPoint(o.address, address)) return o.holder;
  return nullptr;
}

void DqtpEndPointOwners::Keep(const dqtp::DqtpAddress& address, const void* holder,
                              WakeUp woken) {
  // Any earlier wake-up of the holder is removed, whatever its address, so a holder waits on one
  // address at a time; a null woken only removes, which Forget relies on.
  waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(),
                                [&](const Waiter& w) { return w.holder == holder; }),
                 waiters_.end());
  if (woken) waiters_.push_back(Waiter{address, holder, std::move(woken)});
}

bool DqtpEndPointOwners::Take(const dqtp::DqtpAddress& address, const void* holder,
                              WakeUp woken) {
  std::lock_guard<std::mutex> hold(mutex_);
  const void* owner = HolderOf(address);
  // A second Take by the same holder adds no entry, so a single Let releases it.
  if (owner == holder) return true;
  if (owner == nullptr) {
    owners_.push_back(Owner{address, holder});
    return true;
  }
  Keep(address, holder, std::move(woken));
  return false;
}

bool DqtpEndPointOwners::HeldByAnother(const dqtp::DqtpAddress& address, const void* holder,
                                       WakeUp woken) {
  std::lock_guard<std::mutex> hold(mutex_);
  const void* owner = HolderOf(address);
  if (owner == nullptr || owner == holder) return false;
  Keep(address, holder, std::move(woken));
  return true;
}

std::vector<dqtp::DqtpAddress> DqtpEndPointOwners::HeldOnPort(const dqtp::DqtpAddress& port) {
  std::vector<dqtp::DqtpAddress> held;
  std::lock_guard<std::mutex> hold(mutex_);
  // Both must be IEEE 1284.4 addresses: two held sockets with the same port name both match, and a
  // port of any other type yields an empty list.
  for (const Owner& o : owners_)
    if (o.address.type == dqtp::kAddress1284 && port.type == dqtp::kAddress1284 &&
        std::strncmp(dqtp::PortName(o.address), dqtp::PortName(port), dqtp::kPortNameSize) == 0)
      held.push_back(o.address);
  return held;
}

void DqtpEndPointOwners::Let(const dqtp::DqtpAddress& address, const void* holder) {
  std::vector<WakeUp> woken;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = std::find_if(owners_.begin(), owners_.end(), [&](const Owner& o) {
      return o.holder == holder && SameEndPoint(o.address, address);
    });
    // Only the holder's own entry counts, so a Let by anyone else, or a repeated Let, wakes
    // nobody.
    if (it == owners_.end()) return;
    owners_.erase(it);
    for (auto w = waiters_.begin(); w != waiters_.end();) {
      if (!SameEndPoint(w->address, address)) {
        ++w;
        continue;
      }
      woken.push_back(std::move(w->woken));
      w = waiters_.erase(w);
    }
  }
  for (const WakeUp& wake : woken) wake();
}

void DqtpEndPointOwners::Forget(const void* holder) {
  std::lock_guard<std::mutex> hold(mutex_);
  Keep(dqtp::DqtpAddress{}, holder, nullptr);
}

size_t DqtpEndPointOwners::Held() {
  std::lock_guard<std::mutex> hold(mutex_);
  return owners_.size();
}

size_t DqtpEndPointOwners::Waiting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiters_.size();
}

}  // namespace zp
