// DqtpAddressWait: a control-protocol device's link work while another device of its printer
// holds the printer's address (DqtpEndPointOwners): the printer's older device, whose end
// has not yet unbound. Each item of the device's work passes through Run on the device's
// work: while the device might bind (its own predicate) and the address is held by another,
// the item is kept here, and so is every item after it, in the order they came, without
// holding a worker of the device's work. When the address is let go, one item is posted to
// the device's work that runs the kept items there, in order (each passing the same check
// again), so the device binds as soon as the older device has ended; should that item go
// unrun (no thread for the device's work), the kept items go unrun with it.
//
// The wait has a bound of its own, a request's (kRequestMaximumAgeMs): once the first item
// kept has waited longer, the device's next tick (RunOverdue) runs the kept items anyway, in
// order, without the check: a bind among them finds the address still held and answers the
// time-out error (-1460), a request too old is answered so before it begins, so that a
// client is answered within its bound whatever the older device's unbind does. Items that
// come later wait again.
//
// A device called off (CallOff: it goes) stops waiting at once: its wake-up is forgotten,
// and items that come later run at once (they see the device going). The kept items stay
// until Drop, where they are destroyed unrun (the requests among them answered as for
// dropped work, queued_requests.h), on the caller's thread.
//
// Threads: Run and the kept items on the device's work; the wake-up on the thread that lets
// the address go (it only posts); RunOverdue on the agent window's thread (it only posts);
// CallOff, Drop and Waiting on any thread. Its own lock, never held while an item runs or is
// posted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "agent/portable/dqtp_end_point_owners.h"

namespace zp {

class DqtpAddressWait {
 public:
  using Item = std::function<void()>;
  // What the wait uses of its device.
  struct Device {
    std::function<void(Item)> post;     // onto the device's work queue, as it stands
    std::function<void(Item&)> run;     // runs one item as the device's link work
    std::function<bool()> may_bind;     // an item might bind now
    std::function<uint32_t()> now;      // the device's tick clock
  };

  // address: the printer's, which lives as long as the wait (the device's).
  DqtpAddressWait(std::shared_ptr<DqtpEndPointOwners> owners, const dqtp::DqtpAddress& address,
                  const void* holder, Device device);
  // Calls off and drops what waits.
  ~DqtpAddressWait();

  // On the device's work: runs the item now, or keeps it.
  void Run(Item item);
  // At each tick of the device: once the first item kept has waited longer than a request
  // may, posts the run of the kept items that skips the check (one waits at a time).
  void RunOverdue();
  // Stops waiting at once; returns once no wake-up posts any more.
  void CallOff();
  // Destroys the kept items unrun.
  void Drop();
  // Items are kept.
  bool Waiting();

 private:
  // Shared with the wake-up the owners keep, which may be called after the wait has gone.
  struct Wake {
    std::mutex mutex;
    std::condition_variable posted;
    bool called_off = false;
    int posting = 0;
  };
  // Keeps the item when it is to wait (mutex_ held): true when kept.
  bool Keep(Item& item);
  // The kept items, run on the device's work.
  void Resume();
  // The item that was to run them went unrun: they go unrun too.
  void ResumeUnrun();
  void Woken();

  const std::shared_ptr<DqtpEndPointOwners> owners_;
  const dqtp::DqtpAddress& address_;
  const void* const holder_;
  const Device device_;
  const std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
  std::mutex mutex_;
  std::deque<Item> kept_;
  uint32_t kept_since_ = 0;  // when the first item now kept came
  bool resume_posted_ = false;
  std::atomic<bool> overdue_posted_{false};
};

}  // namespace zp
