/*
 * Keeps a map from handle values to entries, each with a reference count and a closed flag, all
 * under one mutex. Add hands out a fresh nonzero value along with the caller's reference. Acquire
 * and Retain add references; Release drops them and deletes a closed handle once its count reaches
 * zero. Remove only marks an entry closed: Acquire then refuses it, while the references already
 * held keep it alive. WaitForOtherReferences sleeps on the condition variable that every Release
 * signals, and DeleteAll closes every entry and deletes those no one references now.
 */
#include "qnapi/portable/live_handles.h"

#include <chrono>
#include <vector>

#include "qnapi/portable/printer_handle.h"

namespace zp {

void LiveHandles::Add(PrinterHandle* handle, HandleKind kind) {
  std::lock_guard<std::mutex> hold(lock_);
  // The next value that names nothing: values are not used again until the counter wraps,
  // and never while their handle is in the set.
  do {
    // Skips 0 and any value still in the map: when the counter wraps to 0 it moves on to 1, and if
    // 1 still names a live entry it moves on to 2.
    ++last_value_;
  } while (last_value_ == 0 || entries_.count(last_value_));
  handle->SetValue(reinterpret_cast<QNHandle>(last_value_));
  entries_[last_value_] = Entry{handle, kind, 1};
}

std::map<uintptr_t, LiveHandles::Entry>::iterator LiveHandles::Find(PrinterHandle* handle) {
  return entries_.find(reinterpret_cast<uintptr_t>(handle->Value()));
}

PrinterHandle* LiveHandles::Acquire(QNHandle value, uint32_t kinds) {
  if (!value) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(reinterpret_cast<uintptr_t>(value));
  // A closed entry stays in the map until its last reference goes, so the closed check is what
  // stops new references after Remove. The kind is a bit mask: a port (2) fails when kinds is 1.
  if (it == entries_.end() || it->second.closed || !(it->second.kind & kinds)) return nullptr;
  ++it->second.references;
  return it->second.handle;
}

void LiveHandles::Retain(PrinterHandle* handle) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = Find(handle);
  if (it != entries_.end()) ++it->second.references;
}

void LiveHandles::Release(PrinterHandle* handle) {
  bool remove = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = Find(handle);
    if (it == entries_.end()) return;
    if (--it->second.references == 0 && it->second.closed) {
      entries_.erase(it);
      remove = true;
    }
    // Under the lock: a closer woken by this may go on to destroy this set.
    released_.notify_all();
  }
  // The handle is deleted outside the lock and after its entry has left the map, so no Acquire can
  // hand it out again.
  if (remove) delete handle;
}

bool LiveHandles::Remove(PrinterHandle* handle) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = Find(handle);
  if (it == entries_.end() || it->second.closed) return false;
  it->second.closed = true;
  return true;
}

void LiveHandles::WaitForOtherReferences(PrinterHandle* handle, bool on_dispatcher_thread) {
  if (on_dispatcher_thread) return;
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle->Value());
  std::unique_lock<std::mutex> hold(lock_);
  released_.wait_for(hold, std::chrono::milliseconds(kCloseWaitMs), [&] {
    auto it = entries_.find(value);
    // The caller's own reference counts as one, so the wait ends at one; an entry that is already
    // gone also ends it.
    return it == entries_.end() || it->second.references <= 1;
  });
}

size_t LiveHandles::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  size_t n = 0;
  for (const auto& e : entries_) n += e.second.closed ? 0 : 1;
  return n;
}

void LiveHandles::DeleteAll() {
  std::vector<PrinterHandle*> unused;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      it->second.closed = true;
      if (it->second.references == 0) {
        unused.push_back(it->second.handle);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (PrinterHandle* handle : unused) delete handle;
}

}  // namespace zp
