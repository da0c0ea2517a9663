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
// The entry goes out only on the end point the device has bound (Attach), until the close
// withdraws from it: a registration that read the end point just before the close took it
// sends nothing. A registration already on its way when the close comes is waited for (its
// answer or the library's time-out) before the withdrawal is sent, so that the library has
// taken it first and the printer cannot take it after its withdrawal. The withdrawal goes
// with a completion, and the caller unbinds only once it has come (the printer's answer, or
// the library's time-out after its retransmissions): an unbind frees a request still owed,
// so a withdrawal the link lost would not be sent again.
//
// Threads: Attach and Register on the device's work (Register waits for the printer's
// answer); WithdrawThen and Withdraw on whichever thread closes the device, also while a
// Register on another thread waits for its answer; the withdrawal's completion on the
// library's callback thread, where it touches only the withdrawal's own record (the
// registration may have gone by then). Its own lock only, never held while the library is
// called or a continuation runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/portable/dqtp_library.h"

namespace zp {

class DqtpEventRegistration {
 public:
  // callback and context: what the library hands the printer's reports to.
  DqtpEventRegistration(const DqtpLibrary& library, const dqtp::DqtpTarget& target,
                        dqtp::DqtpCallback callback, uintptr_t context);

  // The end point the device has just bound, the only one registrations go out on.
  void Attach(dqtp::DqtpEndPointHandle ep);
  // Sends the entry on ep and waits for the answer: the library's result; 19 (no end point)
  // without sending anything when ep is not the end point attached (withdrawn meanwhile).
  uint16_t Register(dqtp::DqtpEndPointHandle ep);
  // The printer answered the entry last sent, and it has not been withdrawn since.
  bool Registered();
  // Ends the registrations on ep: nothing more goes out on it, and a registration on its
  // way is waited for. Then what was sent on ep, if anything, is withdrawn; `withdrawn` is
  // called once the withdrawal's completion has come (on the library's callback thread), or
  // at once on the caller's thread when nothing was to be withdrawn or the library sent
  // nothing. A withdrawal from ep already on its way calls it with its own completion. The
  // caller unbinds ep only after `withdrawn`.
  void WithdrawThen(dqtp::DqtpEndPointHandle ep, std::function<void()> withdrawn);
  // WithdrawThen, returning once `withdrawn` has been called, or after kWithdrawalWaitMs of
  // real time at the latest: a completion the library owes and has not delivered (it could
  // not start the thread for it) is not waited for without end.
  void Withdraw(dqtp::DqtpEndPointHandle ep);

  // Twice the library's time-out of a request (3000 ms, 2 transmissions).
  static constexpr uint32_t kWithdrawalWaitMs = 12000;

 private:
  // One withdrawal, shared with its completion.
  struct Withdrawal {
    std::mutex lock;
    bool done = false;
    std::vector<std::function<void()>> then;
    // Marks it done and runs what follows (once).
    void Finish();
  };
  dqtp::DqtpRegistrationEntry Entry();
  // The withdrawal's completion, on the library's callback thread.
  static void DQTP_STDCALL Withdrawn(uintptr_t user, uint16_t result, void* reply);

  const DqtpLibrary& library_;
  const dqtp::DqtpTarget target_;
  const dqtp::DqtpCallback callback_;
  const uintptr_t context_;
  uint16_t event_ids_[4] = {3, 2, 8, 11};
  std::mutex mutex_;
  std::condition_variable returned_;  // a registration on its way has returned
  dqtp::DqtpEndPointHandle attached_ = nullptr;  // registrations may go out there
  dqtp::DqtpEndPointHandle sent_on_ = nullptr;  // the printer may hold the entry sent there
  bool on_its_way_ = false;  // a Register waits in the library, on sent_on_
  bool answered_ = false;
  // The last withdrawal sent, and the end point it went on.
  std::shared_ptr<Withdrawal> withdrawal_;
  dqtp::DqtpEndPointHandle withdrawn_from_ = nullptr;
};

}  // namespace zp
