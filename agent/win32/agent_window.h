// The agent window: the agent object lives on the thread that creates it (the service
// thread), which never waits for a printer: the devices wait on their own work queues.
// Requests from the transport's dispatcher and the RPC server's calls
// (agent_rpc_window_link.h) arrive through the window thread's task queue, which the
// message loop runs beside its messages; a 3000 ms timer drives polling, expiry and the
// periodic re-read of the spooler's printers; the "devices" change of the system's settings
// re-reads them at once.
#pragma once

#include <windows.h>

#include <functional>

namespace zp {

class QNAgent;

inline constexpr UINT QNAM_REQUEST_QUEUED = 0x500;
inline constexpr UINT QNAM_CHECK_PORT_MODEL = 0x501;
inline constexpr UINT QNAM_LAST = 0x508;
inline constexpr UINT_PTR kAgentTimerId = 1;
inline constexpr UINT kAgentTimerMs = 3000;

// Starts the agent object and creates the hidden window; null on failure, with the
// thread's last error set.
HWND CreateAgentWindow(HINSTANCE instance, int show_command);
// Runs the loop until WM_QUIT; then closes the task queue, stops the RPC server (waiting,
// bounded, for its listener), stops the agent object, waits (bounded) for the devices to
// end on their own work, and stops the end-point. Returns the quit message's WPARAM.
WPARAM RunAgentMessageLoop();
// Asks the window to close (from the service control handler). Posted, not sent: the
// control handler never waits for a busy window thread.
void CloseAgentWindow();
// For a program that runs the agent window in its own process (the agent's benchmark reads
// its devices' figures): runs read with the agent object on the window's thread and waits
// up to timeout_ms for it. False when it did not run in time (the window busy, or gone):
// read must own whatever it writes.
bool ReadAgentObject(std::function<void(QNAgent&)> read, DWORD timeout_ms);

// How the agent's stop went, for a program that runs the agent window in its own process
// (the agent's benchmark); read once the window's thread ended. The stop runs in steps on
// the window's thread from WM_CLOSE on (QNAgent::StopPart), and once more after the loop
// for anything they left.
struct AgentStopTimes {
  DWORD longest_step_ms = 0;   // the longest step
  DWORD steps_ms = 0;          // the steps together
  DWORD steps = 0;
  long devices_ended_ms = -1;  // from the first step until every device ended (-1: not in
                               // the loop's bounded wait)
};
AgentStopTimes LastAgentStopTimes();

}  // namespace zp
