// LiveRecords: records handed from one thread to the agent window's (through its task
// queue, each call named by its number and a cookie) travel as cookies, not as pointers.
// The sender adds a record and passes the cookie; the window looks the cookie up and
// ignores a call whose cookie is unknown or names a record of another kind, so a stale or
// forged cookie cannot make the agent read or free memory of its choice.
//
// Ownership: a record is shared. The table holds a reference while the cookie is live, the
// window holds one (from Find or Take) while it works on the record, and a sender holds one
// while it waits; whoever lets go last frees it. The window writes its results into the
// record only, never into memory of the sender's. A sent record (Send) goes back to the
// sender's memory through copy_back, under the record's lock, and only when the send
// succeeded and the window finished the record; a sender whose wait ran out abandons the
// record, and the window's later writes land in the record, which lives until the window
// lets go of it.
//
// Threads: every member may be called on any thread; Send's send and copy_back run on the
// sender's thread without the table's lock (send waits for the window thread, which uses
// the table meanwhile).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zp {

// The base of every record handed to the window.
class HandedRecord {
 public:
  virtual ~HandedRecord() = default;
  // The window thread, once it has written its results into the record.
  void Finish();

 private:
  friend class LiveRecords;
  std::mutex lock_;
  bool finished_ = false;
};

class LiveRecords {
 public:
  using Record = std::shared_ptr<HandedRecord>;

  // A nonzero cookie for the record, never one that is in use.
  uintptr_t Add(uint32_t kind, Record record);
  // The record of that cookie and kind, or null; it stays in the table.
  Record Find(uintptr_t cookie, uint32_t kind);
  // The record of that cookie and kind, removed from the table; or null.
  Record Take(uintptr_t cookie, uint32_t kind);
  // Adds the record, calls send with its cookie (which waits, bounded, for the window) and
  // removes the record again; then calls copy_back when send succeeded (a result of zero
  // or more; a negative result is its time-out or another failure) and the window finished
  // the record; else the record is abandoned to the window and the caller's memory is left
  // alone. Returns send's result.
  int32_t Send(uint32_t kind, const Record& record,
               const std::function<int32_t(uintptr_t cookie)>& send,
               const std::function<void()>& copy_back);
  size_t Size();

 private:
  struct Entry {
    uint32_t kind;
    Record record;
  };
  std::mutex lock_;
  std::map<uintptr_t, Entry> records_;
  uintptr_t last_ = 0;
};

}  // namespace zp
