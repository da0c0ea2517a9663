/*
 * Keeps a mutex-guarded map from nonzero cookie to kind and shared record; Send brackets a
 * blocking send between Add and Take and copies back only after success and Finish.
 */
#include "agent/portable/live_records.h"

#include <utility>

namespace zp {

void HandedRecord::Finish() {
  std::lock_guard<std::mutex> guard(lock_);
  finished_ = true;
}

uintptr_t LiveRecords::Add(uint32_t kind, Record record) {
  std::lock_guard<std::mutex> guard(lock_);
  // The counter skips zero and any cookie still in the table, so even after it wraps around, a
  // live cookie is never handed out twice.
  do {
    ++last_;
  } while (last_ == 0 || records_.count(last_) != 0);
  records_[last_] = Entry{kind, std::move(record)};
  return last_;
}

LiveRecords::Record LiveRecords::Find(uintptr_t cookie, uint32_t kind) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = records_.find(cookie);
  return it != records_.end() && it->second.kind == kind ? it->second.record : nullptr;
}

LiveRecords::Record LiveRecords::Take(uintptr_t cookie, uint32_t kind) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = records_.find(cookie);
  if (it == records_.end() || it->second.kind != kind) return nullptr;
  Record record = std::move(it->second.record);
  records_.erase(it);
  return record;
}

int32_t LiveRecords::Send(uint32_t kind, const Record& record,
                            const std::function<int32_t(uintptr_t cookie)>& send,
                            const std::function<void()>& copy_back) {
  const uintptr_t cookie = Add(kind, record);
  const int32_t result = send(cookie);
  // Taking the cookie before looking at the result kills it for the window, while a window already
  // holding the record keeps it alive through its own reference.
  Take(cookie, kind);
  if (result < 0) return result;  // given up or never delivered: the caller's memory stays
  std::lock_guard<std::mutex> guard(record->lock_);
  if (record->finished_) copy_back();
  return result;
}

size_t LiveRecords::Size() {
  std::lock_guard<std::mutex> guard(lock_);
  return records_.size();
}

}  // namespace zp
