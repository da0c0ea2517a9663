// QNAgnt95: the agent on Windows 95, where there are no services. The same agent as the
// service's, hosted by an ordinary program: its window (class "QNAgnt95Class", title
// "QNAgnt95") serves the transport and the local RPC interface until it is sent WM_CLOSE,
// which it answers 0; the program then ends.
#include <windows.h>

#include "agent/win32/agent_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (!zp::CreateAgentWindow(instance, SW_HIDE)) return static_cast<int>(GetLastError());
  return static_cast<int>(zp::RunAgentMessageLoop());
}
