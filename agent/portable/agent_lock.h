// The locks of the agent's subscriber lists and devices, behind a small interface so that
// the tests can check that no lock is held while the code calls out.
#pragma once

#include <memory>
#include <mutex>

namespace zp {

class AgentLock {
 public:
  virtual ~AgentLock() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// The lock every list and device uses unless a test gives another.
class MutexAgentLock final : public AgentLock {
 public:
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

inline std::unique_ptr<AgentLock> MakeAgentLock() { return std::make_unique<MutexAgentLock>(); }

// Holds an AgentLock for one scope.
class AgentLockHold {
 public:
  explicit AgentLockHold(AgentLock& lock) : lock_(lock) { lock_.Lock(); }
  ~AgentLockHold() { lock_.Unlock(); }
  AgentLockHold(const AgentLockHold&) = delete;
  AgentLockHold& operator=(const AgentLockHold&) = delete;

 private:
  AgentLock& lock_;
};

}  // namespace zp
