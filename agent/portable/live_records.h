// QNLiveRecords: records handed from one thread to another through window messages travel
// as cookies, not as pointers. The sender adds a record and passes the cookie; the window
// looks the cookie up and ignores a message whose cookie is unknown or names a record of
// another kind, so a message posted by another process cannot make the agent read or free
// memory of its choice.
//
// Threads: every member may be called on any thread. A record stays the adder's until it
// is taken; Find gives a record that its adder keeps alive until it removes it (the sent
// messages, whose sender waits), Take gives a posted record to the window, which frees it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace zp {

class QNLiveRecords {
 public:
  // A nonzero cookie for the record, never one that is in use.
  uintptr_t Add(uint32_t kind, void* record);
  // The record of that cookie and kind, or null; it stays in the table.
  void* Find(uintptr_t cookie, uint32_t kind);
  // The record of that cookie and kind, removed from the table; or null.
  void* Take(uintptr_t cookie, uint32_t kind);
  size_t Size();

 private:
  struct Entry {
    uint32_t kind;
    void* record;
  };
  std::mutex lock_;
  std::map<uintptr_t, Entry> records_;
  uintptr_t last_ = 0;
};

}  // namespace zp
