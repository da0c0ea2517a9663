#include "agent/portable/dqtp_end_point_owners.h"

#include <algorithm>
#include <chrono>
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

const DqtpEndPointOwners::Owner* DqtpEndPointOwners::Find(const dqtp::DqtpAddress& address) {
  for (const Owner& o : owners_)
    if (SameEndPoint(o.address, address)) return &o;
  return nullptr;
}

bool DqtpEndPointOwners::Take(const dqtp::DqtpAddress& address, const void* holder,
                              uint32_t milliseconds, const std::function<bool()>& go_on) {
  std::unique_lock<std::mutex> hold(mutex_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  bool ran_out = false;
  for (;;) {
    const Owner* owner = Find(address);
    // go_on reads the device's own flags, which take no lock of ours.
    if (owner == nullptr) {
      if (!go_on()) return false;
      owners_.push_back(Owner{address, holder});
      return true;
    }
    if (owner->holder == holder) return true;
    if (ran_out || !go_on()) return false;
    ++waiting_;
    ran_out = changed_.wait_until(hold, until) == std::cv_status::timeout;
    --waiting_;
  }
}

void DqtpEndPointOwners::Let(const dqtp::DqtpAddress& address, const void* holder) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = std::find_if(owners_.begin(), owners_.end(), [&](const Owner& o) {
    return o.holder == holder && SameEndPoint(o.address, address);
  });
  if (it == owners_.end()) return;
  owners_.erase(it);
  changed_.notify_all();
}

void DqtpEndPointOwners::Wake() {
  std::lock_guard<std::mutex> hold(mutex_);
  changed_.notify_all();
}

size_t DqtpEndPointOwners::Held() {
  std::lock_guard<std::mutex> hold(mutex_);
  return owners_.size();
}

size_t DqtpEndPointOwners::Waiting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_;
}

}  // namespace zp

