#include "agent/win32/agent_rpc_window_link.h"

#include <cstring>
#include <vector>

#include "agent/portable/live_records.h"
#include "agent/win32/agent_window.h"
#include "agent/win32/mib_library_link.h"
#include "base/win32/os_info.h"

namespace zp {
namespace {

enum RecordKind : uint32_t { kPortCallRecord = 1, kDiscoveryRecord = 2 };

QNLiveRecords& Records() {
  static QNLiveRecords* records = new QNLiveRecords;  // lives until the process ends
  return *records;
}

HWND (*g_window)() = nullptr;

HWND Window() { return g_window ? g_window() : nullptr; }

// Sends the message and waits (bounded) for the window's answer: the answer, or the
// negated error when the window could not be reached.
int32_t SendToWindow(UINT message, WPARAM wparam) {
  const HWND window = Window();
  if (!window) return -ERROR_INVALID_WINDOW_HANDLE;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, message, wparam, 0, SMTO_NORMAL, kRpcWindowSendMs, &answer)) {
    const DWORD error = GetLastError();
    return -static_cast<int32_t>(error ? error : ERROR_TIMEOUT);
  }
  return static_cast<int32_t>(answer);
}

int32_t SendRecord(UINT message, uint32_t kind, void* record) {
  const uintptr_t cookie = Records().Add(kind, record);
  const int32_t result = SendToWindow(message, cookie);
  Records().Take(cookie, kind);
  return result;
}

// Posts a record the window frees; frees it itself when it cannot be posted.
int32_t PostRecord(UINT message, AgentPortCall* call) {
  const uintptr_t cookie = Records().Add(kPortCallRecord, call);
  const HWND window = Window();
  if (window && PostMessageA(window, message, cookie, 1)) return 0;
  delete static_cast<AgentPortCall*>(Records().Take(cookie, kPortCallRecord));
  return -ERROR_INVALID_WINDOW_HANDLE;
}

int32_t DiscoverDevicesCallback(AgentDiscoveryCall* call) {
  return SendRecord(QNAM_DISCOVER_DEVICES, kDiscoveryRecord, call);
}
int32_t OpenAlertsCallback(uint32_t registration) {
  return SendToWindow(QNAM_OPEN_ALERTS, registration);
}
int32_t CloseAlertsCallback(uint32_t registration) {
  return SendToWindow(QNAM_CLOSE_ALERTS, registration);
}
int32_t CheckPortModelCallback(AgentPortCall* call) {
  return SendRecord(QNAM_CHECK_PORT_MODEL, kPortCallRecord, call);
}
int32_t PortRequestCallback(AgentPortCall* call) {
  return SendRecord(QNAM_PORT_REQUEST, kPortCallRecord, call);
}
int32_t PortJobEventCallback(AgentPortCall* call) { return PostRecord(QNAM_PORT_JOB_EVENT, call); }
int32_t PortSetPropertiesCallback(AgentPortCall* call) {
  return PostRecord(QNAM_PORT_SET_PROPERTIES, call);
}

// The MIB library's trap, for the alert waiter of the registration in the context.
void OnWaiterTrap(const DeviceAddressPair* from, int32_t status, uint16_t community,
                  MibObjectHandle enterprise, int32_t generic, int32_t specific,
                  uint32_t time_stamp, uint16_t count, MibRowEntry* rows, uintptr_t context) {
  DeliverAlert(static_cast<uint32_t>(context), CopyTrap(from, status, community, enterprise,
                                                        generic, specific, time_stamp, count, rows));
}

// Who is told of a model mismatch: the job's computer; else the computer of another
// client on which the job's user works (user names compared in any letter case); else
// this computer.
void FillTarget(const JobModelTarget& job, const QNClientUserTable& users,
                AgentNotifyTarget* target) {
  std::memset(target, 0, sizeof(*target));
  lstrcpynA(target->user, job.user.c_str(), sizeof(target->user));
  lstrcpynA(target->computer, job.computer.c_str(), sizeof(target->computer));
  if (target->computer[0]) return;
  const char* own = OwnComputerName();
  for (size_t i = 0; i < users.Size(); ++i) {
    const QNClientUser& record = users.At(i);
    if (lstrcmpiA(record.user, target->user) == 0 && lstrcmpiA(record.computer, own) != 0) {
      lstrcpynA(target->computer, record.computer, sizeof(target->computer));
      return;
    }
  }
  lstrcpynA(target->computer, own, sizeof(target->computer));
}

int32_t RunDiscovery(QNAgent& agent, AgentDiscoveryCall* call) {
  std::vector<DiscoveredDevice> found(call->max > 0 ? call->max : 0);
  const uint32_t count = agent.DiscoverDevices(call->flags, static_cast<uint32_t>(found.size()),
                                               found.empty() ? nullptr : found.data());
  const uint32_t kept = count < found.size() ? count : static_cast<uint32_t>(found.size());
  if (kept) std::memcpy(call->devices, found.data(), kept * sizeof(DiscoveredDevice));
  *call->count = static_cast<int16_t>(kept);
  return 0;
}

}  // namespace

AgentRpcCallbacks WindowRpcCallbacks(HWND (*window)()) {
  g_window = window;
  return AgentRpcCallbacks{kAgentRpcCallbacksSize, kAgentRpcCallbacksVersion,
                           &DiscoverDevicesCallback, &OpenAlertsCallback, &CloseAlertsCallback,
                           &CheckPortModelCallback, &PortRequestCallback, &PortJobEventCallback,
                           &PortSetPropertiesCallback};
}

bool HandleRpcWindowMessage(UINT message, WPARAM wparam, QNAgent& agent,
                            const QNClientUserTable& users, LRESULT* result) {
  *result = 0;
  switch (message) {
    case QNAM_CHECK_PORT_MODEL: {
      auto* call = static_cast<AgentPortCall*>(Records().Find(wparam, kPortCallRecord));
      if (!call || !call->target) return true;
      JobModelTarget job;
      *result = agent.CheckPortModel(call->printer, call->port, call->model, call->job_or_value,
                                     &job);
      FillTarget(job, users, call->target);
      return true;
    }
    case QNAM_PORT_REQUEST: {
      auto* call = static_cast<AgentPortCall*>(Records().Find(wparam, kPortCallRecord));
      if (call) agent.PortRequest(call->printer, call->port);
      return true;
    }
    case QNAM_PORT_JOB_EVENT: {
      auto* call = static_cast<AgentPortCall*>(Records().Take(wparam, kPortCallRecord));
      if (call) agent.PortJobEvent(call->printer, call->port, call->job_or_value, call->state_or_flags);
      delete call;
      return true;
    }
    case QNAM_PORT_SET_PROPERTIES: {
      auto* call = static_cast<AgentPortCall*>(Records().Take(wparam, kPortCallRecord));
      if (call)
        agent.PortSetProperties(call->printer, call->port, call->state_or_flags,
                                call->lists.count(), call->lists.data());
      delete call;
      return true;
    }
    case QNAM_DISCOVER_DEVICES: {
      auto* call = static_cast<AgentDiscoveryCall*>(Records().Find(wparam, kDiscoveryRecord));
      if (call) *result = RunDiscovery(agent, call);
      return true;
    }
    case QNAM_OPEN_ALERTS: {
      QNMibManager* manager = AgentMibManager();
      *result = manager ? manager->RegisterTrapReceiver(nullptr, &OnWaiterTrap, wparam)
                        : kAgentRpcNoCallbacks;
      return true;
    }
    case QNAM_CLOSE_ALERTS:
      if (QNMibManager* manager = AgentMibManager())
        manager->UnregisterTrapReceiver(nullptr, &OnWaiterTrap, wparam);
      return true;
    default:
      return false;
  }
}

}  // namespace zp
