#include "agent/portable/dqtp_address_wait.h"

#include <utility>

#include "agent/portable/device_work_queue.h"
#include "agent/portable/tick_clock.h"
#include "contracts/portable/request_codes.h"

namespace zp {

DqtpAddressWait::DqtpAddressWait(std::shared_ptr<DqtpEndPointOwners> owners,
                                 const dqtp::DqtpAddress& address, const void* holder,
                                 Device device)
    : owners_(std::move(owners)), address_(address), holder_(holder), device_(std::move(device)) {}

DqtpAddressWait::~DqtpAddressWait() {
  CallOff();
  Drop();
}

bool DqtpAddressWait::Keep(Item& item) {
  bool wait = !kept_.empty() || resume_posted_;
  if (!wait) {
    {
      std::lock_guard<std::mutex> hold(wake_->mutex);
      if (wake_->called_off) return false;
    }
    if (!device_.may_bind()) return false;
    wait = owners_->HeldByAnother(address_, holder_, [this, wake = wake_] {
      {
        std::lock_guard<std::mutex> hold(wake->mutex);
        if (wake->called_off) return;
        ++wake->posting;
      }
      Woken();
      std::lock_guard<std::mutex> hold(wake->mutex);
      --wake->posting;
      wake->posted.notify_all();
    });
  }
  if (wait) {
    if (kept_.empty()) kept_since_ = device_.now();
    kept_.push_back(std::move(item));
  }
  return wait;
}

void DqtpAddressWait::Run(Item item) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Keep(item)) return;
  }
  device_.run(item);
}

void DqtpAddressWait::Woken() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (resume_posted_) return;
    resume_posted_ = true;
  }
  // The kept items run in this item. Should it go unrun (the device's work could start no
  // thread for it, or takes no more), they go unrun with it, as the device's items posted
  // then do, and the wait is over: later items are not kept behind them.
  struct ResumeOwed {
    explicit ResumeOwed(DqtpAddressWait* owner) : wait(owner) {}
    ResumeOwed(const ResumeOwed&) = delete;
    ResumeOwed& operator=(const ResumeOwed&) = delete;
    ~ResumeOwed() {
      if (!ran) wait->ResumeUnrun();
    }
    DqtpAddressWait* const wait;
    bool ran = false;
  };
  device_.post([this, owed = std::make_shared<ResumeOwed>(this)] {
    owed->ran = true;
    Resume();
  });
}

void DqtpAddressWait::ResumeUnrun() {
  std::deque<Item> dropped;  // destroyed once the lock is released (they may answer requests)
  std::lock_guard<std::mutex> hold(mutex_);
  resume_posted_ = false;
  dropped.swap(kept_);
}

void DqtpAddressWait::Resume() {
  std::deque<Item> items;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    items.swap(kept_);
    resume_posted_ = false;
  }
  // Each in turn: once one waits again, the rest wait behind it.
  while (!items.empty()) {
    Item item = std::move(items.front());
    items.pop_front();
    Run(std::move(item));
  }
}

void DqtpAddressWait::RunOverdue() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (kept_.empty() || TickDifference(device_.now(), kept_since_) <= kRequestMaximumAgeMs)
      return;
  }
  if (overdue_posted_.exchange(true)) return;
  device_.post([this, posted = ClearWhenGone(overdue_posted_)]() mutable {
    posted.reset();
    std::deque<Item> items;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      items.swap(kept_);
    }
    for (Item& item : items) device_.run(item);
  });
}

void DqtpAddressWait::CallOff() {
  owners_->Forget(holder_);
  std::unique_lock<std::mutex> hold(wake_->mutex);
  wake_->called_off = true;
  wake_->posted.wait(hold, [this] { return wake_->posting == 0; });
}

void DqtpAddressWait::Drop() {
  std::deque<Item> dropped;
  std::lock_guard<std::mutex> hold(mutex_);
  dropped.swap(kept_);
  // The items go once the lock is released (they may answer requests).
}

bool DqtpAddressWait::Waiting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return !kept_.empty();
}

}  // namespace zp
