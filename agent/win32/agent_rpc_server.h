// The agent's RPC server: QNAgentInterface over "ncalrpc" for processes on this computer.
// One server per process. A listening thread registers the interface and its dynamic
// end-points, creates the running marker "QN_AGENT_RPC_PROCESS" and listens; the marker
// exists exactly while it listens. The procedures run on RPC worker threads and hand
// their work to the agent window through the callbacks the agent registered, so they never
// touch the agent's objects themselves.
//
// The agent window's timer starts the listener again only after it has ended by itself, not
// after the agent stopped it; stopping asks the listener to stop and never waits on the
// window's thread, whose task queue the procedures may be waiting for. Threads are never
// terminated.
//
// Procedures 3 to 6 (the print monitor's) accept only callers that the platform reports
// as the system or an administrator, where it can tell (see rpc_caller_check.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "agent/portable/alert_waiters.h"
#include "contracts/portable/property_codec.h"

namespace zp {

// Who is told about a model mismatch (filled by the window's model check).
struct AgentNotifyTarget {
  char computer[16];
  char user[24];
};

// One print-monitor call as the window carries it out.
struct AgentPortCall {
  char printer[210];
  char port[32];
  char model[66];
  uint32_t state_or_flags = 0;
  uint32_t job_or_value = 0;
  std::vector<uint8_t> block;  // the procedure's byte array, copied
  UnpackedLists lists;         // views into block
  AgentNotifyTarget* target = nullptr;
};

// One discovery call: up to max records of the interface's 104-byte DiscoveredDevice.
struct AgentDiscoveryCall {
  uint8_t flags;
  int16_t max;
  int16_t* count;
  void* devices;
};

// The agent's callbacks. Each returns the result of the window's work, or a negative
// error when the window could not be reached. check_port_model and port_request wait for
// the window; port_job_event and port_set_properties take the record (allocated with new)
// and return at once.
struct AgentRpcCallbacks {
  uint32_t size;
  uint32_t version;
  int32_t (*discover_devices)(AgentDiscoveryCall* call);
  int32_t (*open_alerts)(uint32_t registration);
  int32_t (*close_alerts)(uint32_t registration);
  int32_t (*check_port_model)(AgentPortCall* call);
  int32_t (*port_request)(AgentPortCall* call);
  int32_t (*port_job_event)(AgentPortCall* call);
  int32_t (*port_set_properties)(AgentPortCall* call);
};
inline constexpr uint32_t kAgentRpcCallbacksVersion = 512;
inline constexpr uint32_t kAgentRpcCallbacksSize = sizeof(AgentRpcCallbacks);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(AgentRpcCallbacks) == 36, "the 32-bit callback table is 36 bytes");
#endif

// The state of a server that does not serve: "server not listening".
inline constexpr int32_t kAgentRpcNotListening = -1722;
// What the procedures that need the agent answer before it registered its callbacks.
inline constexpr int32_t kAgentRpcNoCallbacks = -1;

// Called once by the agent: -1714 when the computer's RPC server protocols do not allow
// "ncalrpc". Otherwise reports version 512 and the table's size, stores the callbacks,
// starts the server and then checks the table: a start error unchanged; a size below the
// table's: -122; a version above 512: -1150; else 0.
int32_t RegisterAgentCallbacks(uint32_t* server_version, uint32_t* server_size,
                               const AgentRpcCallbacks* table);
// Starts the listening thread: 0, or the negated last error.
int32_t StartRpcServer();
// Asks the listener to stop and ends every alert waiter; does not wait. The listener stays
// stopped until the next StartRpcServer (RegisterAgentCallbacks starts it).
void StopRpcServer();
// The window's timer: starts the server again when the agent's callbacks are registered
// and the listener has ended by itself (not after StopRpcServer); expires idle alert
// waiters.
void TickRpcServer();
// 0 while the listening thread runs and the callbacks are registered, else -1722.
int32_t GetRpcServerState();
// At process end, after the agent window is gone: stops the server, waits up to wait_ms
// for the listener to end (handling messages sent to the thread meanwhile) and frees the
// registrations. Forgets the callbacks.
void ShutdownRpcServer(DWORD wait_ms);
// A trap for the alert waiter of that registration (the MIB library's thread).
void DeliverAlert(uint32_t registration, const QueuedAlert& alert);

}  // namespace zp
