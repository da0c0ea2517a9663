// DqtpEventRegistration: a control-protocol device's registration for its printer's event
// reports (status, job state, job removed, and event 8, which the device ignores), as far as
// the printer may hold it. The registration is an entry of the printer's registration list
// (attribute 2 of the device object) naming the local address of the end point it came on;
// the library keeps the device's callback and context for it on that end point until the
// end point is unbound or the entry withdrawn.
//
// Once the entry has been sent on an end point the printer may hold it, whatever became of
// the answer (a lost answer reaches the device as the library's time-out, 20): so it is
// withdrawn before that end point is unbound, answered or not, and sending it again on the
// same end point (the poll does, for a printer that restarted) replaces it there. Only an
// entry the library refused before sending anything (no manager, no end point, no memory,
// a bad argument) is not withdrawn. It counts as registered once the printer answered it on
// the end point it was last sent on.
//
// Threads: Register on the device's work (it waits for the printer's answer); Withdraw on
// whichever thread closes the device, also while a Register on another thread waits for its
// answer (the entry on its way is withdrawn then too). Its own lock only, never held while
// the library is called; the library's callbacks never touch it.
#pragma once

#include <cstdint>
#include <mutex>

#include "agent/portable/dqtp_library.h"

namespace zp {

class DqtpEventRegistration {
 public:
  // callback and context: what the library hands the printer's reports to.
  DqtpEventRegistration(const DqtpLibrary& library, const dqtp::DqtpTarget& target,
                        dqtp::DqtpCallback callback, uintptr_t context);

  // Sends the entry on ep and waits for the answer: the library's result.
  uint16_t Register(dqtp::DqtpEndPointHandle ep);
  // The printer answered the entry last sent, and it has not been withdrawn since.
  bool Registered();
  // Withdraws what was sent on ep, if anything: the printer is told, and nothing waits for
  // its answer (the unbind that follows need not wait for a completion).
  void Withdraw(dqtp::DqtpEndPointHandle ep);

 private:
  dqtp::DqtpRegistrationEntry Entry();

  const DqtpLibrary& library_;
  const dqtp::DqtpTarget target_;
  const dqtp::DqtpCallback callback_;
  const uintptr_t context_;
  uint16_t event_ids_[4] = {3, 2, 8, 11};
  std::mutex mutex_;
  dqtp::DqtpEndPointHandle sent_on_ = nullptr;  // the printer may hold the entry sent there
  bool answered_ = false;
};

}  // namespace zp
