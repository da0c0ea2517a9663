// The agent RPC server's road to the agent window. The procedures' callbacks hand each call
// to the window as message 0x501 to 0x507 with a cookie of the live-record table, never a
// pointer; the window looks the cookie up and ignores a message whose record is unknown.
// Discovery (0x505), the model check (0x501), the port request (0x502) and the alert
// registrations (0x506, 0x507) are sent and bounded by kRpcWindowSendMs; job events
// (0x503) and status values (0x504) are posted, and the window frees their records.
//
// A sent record is the agent's own copy of the call, shared by the table, the waiting
// procedure and the window (see live_records.h): the window writes its results (found
// devices, the notification target) into the record, and the procedure copies them into
// its own memory only when the window finished before the wait ran out. A window still
// inside the message when the procedure gives up finishes on the record, never on the
// procedure's stack or the RPC stub's buffers.
#pragma once

#include <windows.h>

#include "agent/portable/client_user_table.h"
#include "agent/portable/qn_agent.h"
#include "agent/win32/agent_rpc_server.h"

namespace zp {

inline constexpr UINT QNAM_PORT_REQUEST = 0x502;
inline constexpr UINT QNAM_PORT_JOB_EVENT = 0x503;
inline constexpr UINT QNAM_PORT_SET_PROPERTIES = 0x504;
inline constexpr UINT QNAM_DISCOVER_DEVICES = 0x505;
inline constexpr UINT QNAM_OPEN_ALERTS = 0x506;
inline constexpr UINT QNAM_CLOSE_ALERTS = 0x507;
inline constexpr DWORD kRpcWindowSendMs = 60000;

// The callbacks the agent registers with its RPC server; window() gives the agent window
// (null while there is none).
AgentRpcCallbacks WindowRpcCallbacks(HWND (*window)());

// On the window's thread: carries out one of the messages 0x501 to 0x507 (true), or
// leaves the message alone (false).
bool HandleRpcWindowMessage(UINT message, WPARAM wparam, QNAgent& agent,
                            const QNClientUserTable& users, LRESULT* result);

}  // namespace zp
