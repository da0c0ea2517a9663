// The agent RPC server's road to the agent window's thread. The procedures' callbacks hand
// each call to the window thread as work of its task queue (window_tasks.h), named by the
// numbers 0x501 to 0x507 with a cookie of the live-record table, never a pointer: not as
// window messages, since the RPC run time's threads are on the desktop the service started
// on and the agent window on a desktop of the agent's own station (service_desktop.h), and
// window messages pass only between threads of one desktop. Discovery (0x505), the model
// check (0x501), the port request (0x502) and the alert registrations (0x506, 0x507) wait
// for their answer, bounded by kRpcWindowSendMs; job events (0x503) and status values
// (0x504) are queued, and the window thread frees their records. Discovery and the model
// check read their printers' identities on the devices' work (identity_walk.h): the window
// thread starts them and goes on, and they answer from the devices' threads or the window
// thread's later steps (WindowTasks::RunAndWait).
//
// A sent record is the agent's own copy of the call, shared by the table, the waiting
// procedure and the window thread (see live_records.h): the window thread writes its
// results (found devices, the notification target) into the record, and the procedure
// copies them into its own memory only when the window thread finished before the wait ran
// out. A window thread still working on the call when the procedure gives up finishes on
// the record, never on the procedure's stack or the RPC stub's buffers.
#pragma once

#include <windows.h>

#include "agent/portable/client_user_table.h"
#include "agent/portable/qn_agent.h"
#include "agent/portable/window_tasks.h"
#include "agent/win32/agent_rpc_server.h"

namespace zp {

inline constexpr UINT QNAM_PORT_REQUEST = 0x502;
inline constexpr UINT QNAM_PORT_JOB_EVENT = 0x503;
inline constexpr UINT QNAM_PORT_SET_PROPERTIES = 0x504;
inline constexpr UINT QNAM_DISCOVER_DEVICES = 0x505;
inline constexpr UINT QNAM_OPEN_ALERTS = 0x506;
inline constexpr UINT QNAM_CLOSE_ALERTS = 0x507;
inline constexpr DWORD kRpcWindowSendMs = 60000;

// The callbacks the agent registers with its RPC server. tasks: the window thread's queue
// (open while the agent window exists); carry_out, on the window thread, carries out call
// 0x501 to 0x507 with its cookie and answers it once (HandleRpcWindowMessage with the
// agent's objects).
using RpcWindowCall = void (*)(UINT message, WPARAM wparam, WindowTasks::Answer answer);
AgentRpcCallbacks WindowRpcCallbacks(WindowTasks& tasks, RpcWindowCall carry_out);

// On the window's thread: carries out one of the calls 0x501 to 0x507, or leaves any other
// number alone (not answered). The answer comes once, at once or later.
void HandleRpcWindowMessage(UINT message, WPARAM wparam, QNAgent& agent,
                            const QNClientUserTable& users, WindowTasks::Answer answer);

}  // namespace zp
