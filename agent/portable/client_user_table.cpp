/*
 * Keeps a bounded, insertion-ordered table of computer-to-user records and looks records up by
 * either name with exact string comparison.
 */
#include "agent/portable/client_user_table.h"

#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {

void QNClientUserTable::Record(const char* computer, const char* user) {
  ClientUser record{};
  CopyTextCut(record.computer, sizeof(record.computer), computer ? computer : "");
  CopyTextCut(record.user, sizeof(record.user), user ? user : "");
  for (ClientUser& known : records_) {
    // Compared after cutting, so two names that differ only past the field length share one
    // record.
    if (std::strcmp(known.computer, record.computer) == 0) {
      // The whole field is copied; record was zero-initialised, so the terminator comes with it.
      std::memcpy(known.user, record.user, sizeof(known.user));
      return;
    }
  }
  // Only reached for a new computer; an update never evicts.
  if (records_.size() >= kMaximumRecords) records_.pop_front();
  records_.push_back(record);
}

const char* QNClientUserTable::FindComputerOfUser(const char* user) const {
  if (user == nullptr) return nullptr;
  for (const ClientUser& known : records_)
    if (std::strcmp(known.user, user) == 0) return known.computer;
  return nullptr;
}

const char* QNClientUserTable::FindUser(const char* computer) const {
  if (computer == nullptr) return nullptr;
  for (const ClientUser& known : records_)
    if (std::strcmp(known.computer, computer) == 0) return known.user;
  return nullptr;
}

}  // namespace zp
