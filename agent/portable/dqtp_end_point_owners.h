// DqtpEndPointOwners: who holds the end point of each printer address in this process. The
// control-protocol library keeps one end point per address and does not count its binders:
// a bind to an address that has one returns it, and one unbind closes it for everybody who
// bound it. So at most one device holds an address's end point at a time: a device takes the
// address before it binds, and lets it go once its unbind has returned or its bind failed. A
// newer device of a printer therefore never shares an end point that an older one will close,
// nor one on which the older one's registration (its callback and context) is still kept.
//
// Nobody waits on a thread for an address another holder has: the device leaves a wake-up,
// called once when that holder lets the address go, and binds then (dqtp_address_wait.h).
//
// Threads: any thread. Its own lock only, never held while a wake-up runs or the library is
// called.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "contracts/portable/dqtp_api.h"

namespace zp {

class DqtpEndPointOwners {
 public:
  using WakeUp = std::function<void()>;

  // Holds the address for `holder` when no other holder has it: true (also when the holder
  // held it already). Otherwise false, and `woken`, when given, is kept as HeldByAnother
  // keeps it.
  bool Take(const dqtp::DqtpAddress& address, const void* holder, WakeUp woken = nullptr);
  // True when another holder has the address; `woken` is then kept for `holder` (in place of
  // any it left before) and called once, when the address is let go.
  bool HeldByAnother(const dqtp::DqtpAddress& address, const void* holder, WakeUp woken);
  // The IEEE 1284.4 addresses held now on the port that `port` (an IEEE 1284.4 address)
  // names, whatever their socket ids.
  std::vector<dqtp::DqtpAddress> HeldOnPort(const dqtp::DqtpAddress& port);
  // The holder lets the address go (nothing when it does not hold it); the wake-ups kept for
  // the address are called on the caller's thread, after the owners' lock is released.
  void Let(const dqtp::DqtpAddress& address, const void* holder);
  // The holder's wake-up is dropped uncalled (its device stops waiting). A wake-up that a
  // Let on another thread has already taken may still be running or about to run.
  void Forget(const void* holder);
  // The addresses held, and the wake-ups kept (for the tests).
  size_t Held();
  size_t Waiting();

 private:
  struct Owner {
    dqtp::DqtpAddress address;
    const void* holder;
  };
  struct Waiter {
    dqtp::DqtpAddress address;
    const void* holder;
    WakeUp woken;
  };
  // The holder of the address, or null (mutex_ held).
  const void* HolderOf(const dqtp::DqtpAddress& address);
  // Keeps the holder's wake-up (mutex_ held).
  void Keep(const dqtp::DqtpAddress& address, const void* holder, WakeUp woken);

  std::mutex mutex_;
  std::vector<Owner> owners_;
  std::vector<Waiter> waiters_;
};

}  // namespace zp
