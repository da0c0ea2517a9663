// The agent's memory of which user works on which client computer: one record per
// computer name (case-sensitive), in insertion order. A connect-printer request from a
// known computer overwrites its user name; one from a new computer appends a record. Used
// on the agent window's thread only.
//
// Names longer than the fields are cut at a character boundary. The table holds at most
// kMaximumRecords records; a new computer beyond that pushes out the oldest record, so
// that senders inventing computer names cannot grow the agent's memory without end.
#pragma once

#include <cstddef>
#include <deque>

namespace zp {

struct ClientUser {
  char computer[16];  // at most 15 characters
  char user[21];      // at most 20 characters
};

class QNClientUserTable {
 public:
  static constexpr size_t kMaximumRecords = 256;

  void Record(const char* computer, const char* user);
  // The computer of the first record whose user name equals `user` (case-sensitive), or
  // null.
  const char* FindComputerOfUser(const char* user) const;
  // The user recorded for `computer`, or null.
  const char* FindUser(const char* computer) const;
  size_t Size() const { return records_.size(); }
  const ClientUser& At(size_t i) const { return records_[i]; }

 private:
  std::deque<ClientUser> records_;
};

}  // namespace zp
