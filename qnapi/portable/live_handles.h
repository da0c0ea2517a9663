// The set of open printer and port handles. Every export checks its handle here before
// touching it, and holds a reference while it uses it; callbacks hold one while they run.
// A closed handle leaves the set at once (no new references) and is deleted when its last
// reference goes: a close made on another thread waits (bounded) for the callbacks and
// calls still using it, so that no callback for it runs or starts after the close returns;
// a close made on the dispatcher thread, perhaps from the handle's own callback, leaves the
// deletion to the last reference. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace zp {

class PrinterHandle;

enum HandleKind : uint32_t { kPrinterHandleKind = 1, kPortHandleKind = 2, kAnyHandleKind = 3 };

class LiveHandles {
 public:
  // Bound of a close's wait for the references of other threads.
  static constexpr uint32_t kCloseWaitMs = 60000;

  void Add(PrinterHandle* handle, HandleKind kind);
  // True and one more reference when handle is open and its kind is in kinds.
  bool Acquire(const void* handle, uint32_t kinds = kAnyHandleKind);
  // One more reference on a handle the caller holds one on, also when it is closing (a
  // pending call keeps its handle alive until its completion has run).
  void Retain(PrinterHandle* handle);
  // Drops a reference; deletes a closed handle whose last reference this was.
  void Release(PrinterHandle* handle);
  // Takes handle out of the set: false when it was not in it. The caller holds a
  // reference from Acquire and drops it with Release, which then deletes the handle (or
  // leaves that to the last other reference).
  bool Remove(PrinterHandle* handle);
  // After Remove: waits (bounded) until the caller's reference is the only one; returns at
  // once on the dispatcher thread, where the other references may be the caller's own.
  void WaitForOtherReferences(PrinterHandle* handle, bool on_dispatcher_thread);
  // Handles open (not closed).
  size_t Count();
  // Closes every handle: those no one uses are deleted now, the others by their last
  // reference. For the library's shutdown, after their connections are gone.
  void DeleteAll();

 private:
  struct Entry {
    HandleKind kind;
    uint32_t references = 0;
    bool closed = false;
  };
  std::mutex lock_;
  std::condition_variable released_;
  std::map<const void*, Entry> entries_;
};

}  // namespace zp
