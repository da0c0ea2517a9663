/*
 * Starts agent work threads that release unused stack before running their work. Each start is
 * counted under the id of the starting thread, in a process-wide map guarded by a mutex.
 * CountWorkThreadStarts sums that map.
 */
#include "agent/win32/work_thread_starter.h"

#include <map>
#include <mutex>

#include "base/win32/thread_stack.h"

namespace zp {

namespace {

// The starts per thread that made them; kept to the end of the process.
struct Starts {
  std::mutex mutex;
  std::map<DWORD, uint64_t> by_thread;
};

Starts& StartCounts() {
  // Allocated and never freed, so counting late in process exit never meets a destroyed map.
  static Starts* const starts = new Starts;
  return *starts;
}

}  // namespace

std::thread StartAgentWorkThread(std::function<void()> run) {
  std::thread thread([run = std::move(run)] {
    ReleaseUnusedStack();
    run();
  });
  Starts& starts = StartCounts();
  std::lock_guard<std::mutex> hold(starts.mutex);
  ++starts.by_thread[GetCurrentThreadId()];
  return thread;
}

WorkThreadStarts CountWorkThreadStarts(DWORD thread_id) {
  Starts& starts = StartCounts();
  std::lock_guard<std::mutex> hold(starts.mutex);
  WorkThreadStarts out;
  for (const auto& [thread, count] : starts.by_thread) {
    out.all += count;
    if (thread == thread_id) out.on_thread += count;
  }
  return out;
}

}  // namespace zp
