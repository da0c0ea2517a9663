#include "agent/portable/live_records.h"

namespace zp {

uintptr_t QNLiveRecords::Add(uint32_t kind, void* record) {
  std::lock_guard<std::mutex> guard(lock_);
  do {
    ++last_;
  } while (last_ == 0 || records_.count(last_) != 0);
  records_[last_] = Entry{kind, record};
  return last_;
}

void* QNLiveRecords::Find(uintptr_t cookie, uint32_t kind) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = records_.find(cookie);
  return it != records_.end() && it->second.kind == kind ? it->second.record : nullptr;
}

void* QNLiveRecords::Take(uintptr_t cookie, uint32_t kind) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = records_.find(cookie);
  if (it == records_.end() || it->second.kind != kind) return nullptr;
  void* record = it->second.record;
  records_.erase(it);
  return record;
}

size_t QNLiveRecords::Size() {
  std::lock_guard<std::mutex> guard(lock_);
  return records_.size();
}

}  // namespace zp
