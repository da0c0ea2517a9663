#include "agent/portable/dqtp_event_registration.h"

#include "agent/portable/dqtp_operation_table.h"
#include "contracts/portable/dqtp_address.h"

namespace zp {

namespace {

constexpr uint16_t kRegistrationAttribute = 2;

// The library answered without sending anything to the printer.
bool NothingSent(uint16_t result) {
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
  entry.events = event_ids_;
  entry.notify_kind = 7;
  entry.address = dqtp::LocalReceiverAddress(callback_, context_);
  entry.final_word = 0xFFFFFFFF;
  return entry;
}

uint16_t DqtpEventRegistration::Register(dqtp::DqtpEndPointHandle ep) {
  dqtp::DqtpRegistrationEntry entry = Entry();
  dqtp::DqtpListChange change{3, kDqtpDeviceObject, kRegistrationAttribute, 0, &entry};
  dqtp::DqtpListChangeReply reply{};
  {
    // From here the printer may hold it: a Withdraw meanwhile withdraws it too.
    std::lock_guard<std::mutex> hold(mutex_);
    sent_on_ = ep;
    answered_ = false;
  }
  const uint16_t r = library_.functions.append_to_list(ep, &target_, &change, &reply);
  std::lock_guard<std::mutex> hold(mutex_);
  // Withdrawn while it waited: the answer no longer counts.
  if (sent_on_ != ep) return r;
  answered_ = r == dqtp::kResultSuccess;
  if (NothingSent(r)) sent_on_ = nullptr;
  return r;
}

bool DqtpEventRegistration::Registered() {
  std::lock_guard<std::mutex> hold(mutex_);
  return answered_;
}

void DqtpEventRegistration::Withdraw(dqtp::DqtpEndPointHandle ep) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (ep == nullptr || sent_on_ != ep) return;
    sent_on_ = nullptr;
    answered_ = false;
  }
  dqtp::DqtpRegistrationEntry entry = Entry();
  dqtp::DqtpListRemoval removal{3, kDqtpDeviceObject, kRegistrationAttribute, &entry};
  library_.functions.delete_from_list_async(ep, &target_, &removal, nullptr, 0);
}

}  // namespace zp
