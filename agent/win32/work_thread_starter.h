// The threads of the agent's device work pools (device_work_queue.h). Each hands back the
// part of its stack that the system made resident for it and that it has not used
// (base/win32/thread_stack.h) before it runs its work: under Wine a pool worker waiting for
// work then holds a few pages instead of nearly a megabyte.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <thread>

namespace zp {

// A ThreadStarter (device_work_queue.h). Any thread.
std::thread StartAgentWorkThread(std::function<void()> run);

// The threads StartAgentWorkThread has started so far: in all, and on the thread named
// (the agent's benchmark names the agent window's).
struct WorkThreadStarts {
  uint64_t all = 0;
  uint64_t on_thread = 0;
};
WorkThreadStarts CountWorkThreadStarts(DWORD thread_id);

}  // namespace zp
