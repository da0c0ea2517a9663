// What the soak reads of the agent service's process from outside it, through the system's
// own calls: working set and private bytes (GetProcessMemoryInfo), threads (the thread
// snapshot) and handles, counted by object type from the system's handle table (Wine answers
// GetProcessHandleCount with 0; its handle table lists every handle with its type).
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace zp::bench {

struct AgentProcessSample {
  bool ok = false;
  double working_set_kb = 0, private_kb = 0;
  int threads = 0, handles = 0;
  // Unnamed auto-reset events: among them the wait events the threading library makes for
  // a lock the first time a thread has to wait for it, which live as long as the lock.
  int unnamed_auto_events = 0;
  std::map<std::string, int> handle_types;  // handles by object type name
  // Handles of events, semaphores, mutexes and sections by type and name (digits shown as
  // "#"; "(unnamed)" for the unnamed ones): what a growing count is made of.
  std::map<std::string, int> handle_names;
  // The handles that came and went since the sample before, as "Type:value" (a handle
  // that comes and never goes is what a leak leaves); unnamed auto-reset events are of type
  // "Event(auto)".
  std::string handles_new, handles_gone;
};

class AgentProcessSampler {
 public:
  AgentProcessSampler() = default;
  ~AgentProcessSampler();
  AgentProcessSampler(const AgentProcessSampler&) = delete;
  AgentProcessSampler& operator=(const AgentProcessSampler&) = delete;

  // Follows the process (the service's, after each start).
  void Follow(DWORD process_id);
  AgentProcessSample Take();

 private:
  std::string QueryObjectText(uintptr_t handle, unsigned long what, bool numbers_as_marks);
  std::string TypeName(unsigned type_index, uintptr_t handle);
  std::string ObjectName(uintptr_t handle);
  // Whether the event behind the agent's handle resets itself when a wait takes it.
  bool IsAutoResetEvent(uintptr_t handle);

  DWORD process_id_ = 0;
  HANDLE process_ = nullptr;
  std::map<uintptr_t, std::string> last_handles_;  // value -> type, at the sample before
  std::map<unsigned, std::string> type_names_;  // the system's type index -> name
};

}  // namespace zp::bench
