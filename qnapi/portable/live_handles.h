// The set of open printer and port handles, and the values that name them. A handle's
// value is not its address: each handle gets a value no open or earlier handle had, so
// a stale or doubled close names no handle (-6), even when a later handle was allocated
// where the closed one was. Every export looks its value up here before touching the
// handle, and holds a reference while it uses it; callbacks and pending calls hold one
// while they run or wait.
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

#include "contracts/portable/qnapi_abi.h"

namespace zp {

class PrinterHandle;

enum HandleKind : uint32_t { kPrinterHandleKind = 1, kPortHandleKind = 2, kAnyHandleKind = 3 };

class LiveHandles {
 public:
  // Bound of a close's wait for the references of other threads.
  static constexpr uint32_t kCloseWaitMs = 60000;

  // Adds handle and gives it its value (PrinterHandle::Value), never null, with one
  // reference, the caller's: a DeleteAll on another thread cannot delete it under the caller.
  void Add(PrinterHandle* handle, HandleKind kind);
  // The open handle of a kind in kinds that value names, with one more reference; null
  // for anything else.
  PrinterHandle* Acquire(QNHandle value, uint32_t kinds = kAnyHandleKind);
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
    PrinterHandle* handle;
    HandleKind kind;
    uint32_t references = 0;
    bool closed = false;
  };
  // The entry of a handle the caller holds a reference on (under the lock).
  std::map<uintptr_t, Entry>::iterator Find(PrinterHandle* handle);

  std::mutex lock_;
  std::condition_variable released_;
  std::map<uintptr_t, Entry> entries_;  // by value
  uintptr_t last_value_ = 0;
};

}  // namespace zp
