// DqtpEndPointOwners: who holds the end point of each printer address in this process. The
// control-protocol library keeps one end point per address and does not count its binders:
// a bind to an address that has one returns it, and one unbind closes it for everybody who
// bound it. So at most one device holds an address's end point at a time: a device takes the
// address before it binds, waiting while another device holds it (a device of the same
// printer that is still ending, whose unbind has not returned), and lets it go once its
// unbind has returned or its bind failed. A newer device of a printer therefore never shares
// an end point that an older one will close.
//
// Threads: Take is called on a device's work (never the agent window's thread: it waits);
// Let and Wake on any thread. Its own lock only, never held while the library is called.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "contracts/portable/dqtp_api.h"

namespace zp {

class DqtpEndPointOwners {
 public:
  // Holds the address for `holder` once no other holder has it, waiting at most the real
  // time given and while `go_on` says so (asked again at each Wake): true when held (also
  // when the holder held it already), false when the wait ran out or was called off.
  bool Take(const dqtp::DqtpAddress& address, const void* holder, uint32_t milliseconds,
            const std::function<bool()>& go_on);
  // The holder lets the address go (nothing when it does not hold it).
  void Let(const dqtp::DqtpAddress& address, const void* holder);
  // Makes the waits look at their go_on again (a device called its work off).
  void Wake();
  // The addresses held, and the Takes waiting now (for the tests).
  size_t Held();
  size_t Waiting();

 private:
  struct Owner {
    dqtp::DqtpAddress address;
    const void* holder;
  };
  const Owner* Find(const dqtp::DqtpAddress& address);  // mutex_ held

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Owner> owners_;
  size_t waiting_ = 0;
};

}  // namespace zp
