#include "qnapi/portable/live_handles.h"

#include <chrono>
#include <vector>

#include "qnapi/portable/printer_handle.h"

namespace zp {

void LiveHandles::Add(PrinterHandle* handle, HandleKind kind) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_[handle] = Entry{kind};
}

bool LiveHandles::Acquire(const void* handle, uint32_t kinds) {
  if (!handle) return false;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(handle);
  if (it == entries_.end() || it->second.closed || !(it->second.kind & kinds)) return false;
  ++it->second.references;
  return true;
}

void LiveHandles::Retain(PrinterHandle* handle) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(handle);
  if (it != entries_.end()) ++it->second.references;
}

void LiveHandles::Release(PrinterHandle* handle) {
  bool remove = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = entries_.find(handle);
    if (it == entries_.end()) return;
    if (--it->second.references == 0 && it->second.closed) {
      entries_.erase(it);
      remove = true;
    }
    // Under the lock: a closer woken by this may go on to destroy this set.
    released_.notify_all();
  }
  if (remove) delete handle;
}

bool LiveHandles::Remove(PrinterHandle* handle) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(handle);
  if (it == entries_.end() || it->second.closed) return false;
  it->second.closed = true;
  return true;
}

void LiveHandles::WaitForOtherReferences(PrinterHandle* handle, bool on_dispatcher_thread) {
  if (on_dispatcher_thread) return;
  std::unique_lock<std::mutex> hold(lock_);
  released_.wait_for(hold, std::chrono::milliseconds(kCloseWaitMs), [&] {
    auto it = entries_.find(handle);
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
        unused.push_back(static_cast<PrinterHandle*>(const_cast<void*>(it->first)));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (PrinterHandle* handle : unused) delete handle;
}

}  // namespace zp
