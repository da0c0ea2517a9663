/*
 * Tracks one device's event registration from attach through send to withdrawal, sharing
 * attached_, sent_on_, on_its_way_ and answered_ under mutex_. Register marks the send as on its
 * way, calls the library unlocked and signals returned_ when the call comes back. WithdrawThen
 * first detaches the end point, waits on returned_ for a send in flight there, then issues an
 * asynchronous delete whose completion owns a heap copy of a shared Withdrawal record. Withdraw
 * wraps WithdrawThen in a bounded wait.
 */
#include "agent/portable/dqtp_event_registration.h"

#include <chrono>

#include "agent/portable/dqtp_operation_table.h"
#include "contracts/portable/dqtp_address.h"

namespace zp {

namespace {

constexpr uint16_t kRegistrationAttribute = 2;

// The library answered without sending anything to the printer.
bool NothingSent(uint16_t result) {
  // Only these results clear sent_on_; any other, including the library's time-out, means the
  // printer may hold the entry and a withdrawal must follow.
  return result == dqtp::kResultNotRunning || result == dqtp::kResultNoResources ||
         result == dqtp::kResultBadArgument || result == dqtp::kResultNoEndPoint;
}

}  // namespace

DqtpEventRegistration::DqtpEventRegistration(const DqtpLibrary& library,
                                             const dqtp::DqtpTarget& target,
                                             dqtp::DqtpCallback callback, uintptr_t context)
    : library_(library), target_(target), callback_(callback), context_(context) {}

dqtp::DqtpRegistrationEntry DqtpEventRegistration::Entry() {
  dqtp::DqtpRegistrationEntry entry{};
  entry.count = 4;
  // The entry points into event_ids_, so it is valid only while this object lives; building it the
  // same way each time gives the withdrawal the same contents the registration sent.
  entry.events = event_ids_;
  entry.notify_kind = 7;
  entry.address = dqtp::LocalReceiverAddress(callback_, context_);
  entry.final_word = 0xFFFFFFFF;
  return entry;
}

void DqtpEventRegistration::Attach(dqtp::DqtpEndPointHandle ep) {
  std::lock_guard<std::mutex> hold(mutex_);
  attached_ = ep;
}

uint16_t DqtpEventRegistration::Register(dqtp::DqtpEndPointHandle ep) {
  dqtp::DqtpRegistrationEntry entry = Entry();
  dqtp::DqtpListChange change{3, kDqtpDeviceObject, kRegistrationAttribute, 0, &entry};
  dqtp::DqtpListChangeReply reply{};
  {
    // From here the printer may hold it: a Withdraw meanwhile waits for its answer.
    std::lock_guard<std::mutex> hold(mutex_);
    // Once WithdrawThen has cleared attached_, this returns 19 without sending, so no entry
    // reaches the printer after its withdrawal.
    if (ep == nullptr || ep != attached_) return dqtp::kResultNoEndPoint;
    sent_on_ = ep;
    answered_ = false;
    on_its_way_ = true;
  }
  const uint16_t r = library_.functions.append_to_list(ep, &target_, &change, &reply);
  std::lock_guard<std::mutex> hold(mutex_);
  on_its_way_ = false;
  answered_ = r == dqtp::kResultSuccess;
  if (NothingSent(r)) sent_on_ = nullptr;
  returned_.notify_all();
  return r;
}

bool DqtpEventRegistration::Registered() {
  std::lock_guard<std::mutex> hold(mutex_);
  return answered_;
}

void DqtpEventRegistration::Withdrawal::Finish() {
  std::vector<std::function<void()>> next;
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    next.swap(then);
  }
  for (const auto& step : next) step();
}

void DqtpEventRegistration::WithdrawThen(dqtp::DqtpEndPointHandle ep,
                                         std::function<void()> withdrawn) {
  std::shared_ptr<Withdrawal> withdrawal;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // Detaching before the wait keeps any new Register on ep from starting while the one in flight
    // is awaited.
    if (ep != nullptr && attached_ == ep) attached_ = nullptr;
    // Only a send in flight on ep blocks here; one on another end point does not.
    returned_.wait(hold, [&] { return !on_its_way_ || sent_on_ != ep; });
    if (ep != nullptr && sent_on_ == ep) {
      sent_on_ = nullptr;
      answered_ = false;
      withdrawal_ = std::make_shared<Withdrawal>();
      withdrawal_->then.push_back(std::move(withdrawn));  // nobody else sees it yet
      withdrawn_from_ = ep;
      withdrawal = withdrawal_;
    } else if (ep != nullptr && withdrawn_from_ == ep) {
      // Already on its way: what follows it comes with its completion.
      std::lock_guard<std::mutex> record(withdrawal_->lock);
      // A later call for the same ep joins the pending withdrawal; once that is done, withdrawal
      // stays null and the continuation runs at once below.
      if (!withdrawal_->done) {
        withdrawal_->then.push_back(std::move(withdrawn));
        return;
      }
    }
  }
  if (!withdrawal) {
    withdrawn();
    return;
  }
  dqtp::DqtpRegistrationEntry entry = Entry();
  dqtp::DqtpListRemoval removal{3, kDqtpDeviceObject, kRegistrationAttribute, &entry};
  // The completion holds the record until it comes.
  auto* held = new std::shared_ptr<Withdrawal>(withdrawal);
  const uint16_t r = library_.functions.delete_from_list_async(
      ep, &target_, &removal, Withdrawn, reinterpret_cast<uintptr_t>(held));
  // Refused: no completion comes.
  if (r != dqtp::kResultSuccess) Withdrawn(reinterpret_cast<uintptr_t>(held), r, nullptr);
}

void DQTP_STDCALL DqtpEventRegistration::Withdrawn(uintptr_t user, uint16_t, void*) {
  const std::unique_ptr<std::shared_ptr<Withdrawal>> held(
      reinterpret_cast<std::shared_ptr<Withdrawal>*>(user));
  (*held)->Finish();
}

void DqtpEventRegistration::Withdraw(dqtp::DqtpEndPointHandle ep) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  // Shared so that a completion arriving after the timed wait has given up still writes to live
  // state.
  const auto done = std::make_shared<Done>();
  WithdrawThen(ep, [done] {
    std::lock_guard<std::mutex> hold(done->mutex);
    done->done = true;
    done->changed.notify_all();
  });
  std::unique_lock<std::mutex> hold(done->mutex);
  done->changed.wait_for(hold, std::chrono::milliseconds(kWithdrawalWaitMs),
                         [&] { return done->done; });
}

}  // namespace zp
