// For tests that run the agent window in their own process: a thread that creates the
// window, signals `ready` (with the window, or null and the error) and runs the agent's
// message loop until the window is closed (CloseAgentWindow).
#pragma once

#include <windows.h>

#include "agent/win32/agent_window.h"

namespace zp::test {

struct AgentWindowThread {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND window = nullptr;
  DWORD error = 0;
  DWORD thread_id = 0;
  static DWORD WINAPI Run(void* context) {
    auto* self = static_cast<AgentWindowThread*>(context);
    self->thread_id = GetCurrentThreadId();
    self->window = CreateAgentWindow(GetModuleHandleA(nullptr), SW_HIDE);
    self->error = GetLastError();
    SetEvent(self->ready);
    if (self->window) RunAgentMessageLoop();
    return 0;
  }
};

}  // namespace zp::test
