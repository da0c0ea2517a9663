#include "agent/win32/agent_rpc_window_link.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "agent/portable/live_records.h"
#include "agent/portable/window_tasks.h"
#include "agent/win32/agent_window.h"
#include "agent/win32/mib_library_link.h"
#include "base/win32/os_info.h"

namespace zp {
namespace {

enum RecordKind : uint32_t { kSentPortCall = 1, kDiscovery = 2, kPostedPortCall = 3 };

// A port call sent to the window (0x501, 0x502): a copy of the procedure's names and
// values, and the notification target, which the window fills here and the sender copies
// out.
struct SentPortCall final : HandedRecord {
  AgentPortCall call;
  AgentNotifyTarget target{};
};

// A port call posted to the window (0x503, 0x504), which the window takes and frees.
struct PostedPortCall final : HandedRecord {
  std::unique_ptr<AgentPortCall> call;
};

// A discovery sent to the window (0x505): what the window found, copied out by the sender.
struct SentDiscovery final : HandedRecord {
  uint8_t flags = 0;
  uint32_t max = 0;
  std::vector<DiscoveredDevice> found;  // at most max records
};

LiveRecords& Records() {
  static LiveRecords* records = new LiveRecords;  // lives until the process ends
  return *records;
}

WindowTasks* g_tasks = nullptr;
RpcWindowCall g_carry_out = nullptr;

// Hands the call to the window thread and waits (bounded) for its answer: the answer, or
// the negated error when it did not come in time.
int32_t SendToWindow(UINT message, WPARAM wparam) {
  if (!g_tasks) return -ERROR_INVALID_WINDOW_HANDLE;
  return g_tasks->RunAndWait(
      [message, wparam](WindowTasks::Answer answer) {
        g_carry_out(message, wparam, std::move(answer));
      },
      std::chrono::milliseconds(kRpcWindowSendMs));
}

// Sends a record the window works on; copy_back writes its results into the procedure's
// memory only when the window finished it before the wait ran out.
int32_t SendRecord(UINT message, uint32_t kind, const LiveRecords::Record& record,
                   const std::function<void()>& copy_back) {
  return Records().Send(
      kind, record, [message](uintptr_t cookie) { return SendToWindow(message, cookie); },
      copy_back);
}

// Queues a record the window frees; frees it itself when it cannot be queued.
int32_t PostRecord(UINT message, AgentPortCall* call) {
  auto record = std::make_shared<PostedPortCall>();
  record->call.reset(call);
  const uintptr_t cookie = Records().Add(kPostedPortCall, record);
  // Work the window thread drops unrun (its window closed) takes the record with it.
  auto take = [cookie] { Records().Take(cookie, kPostedPortCall); };
  if (g_tasks && g_tasks->Post([message, cookie] { g_carry_out(message, cookie, [](int32_t) {}); },
                               take))
    return 0;
  take();
  return -ERROR_INVALID_WINDOW_HANDLE;
}

// The names and values of a port call, without its lists and target (the sent calls have
// none of their own).
std::shared_ptr<SentPortCall> CopyPortCall(const AgentPortCall& call) {
  auto record = std::make_shared<SentPortCall>();
  std::memcpy(record->call.printer, call.printer, sizeof(call.printer));
  std::memcpy(record->call.port, call.port, sizeof(call.port));
  std::memcpy(record->call.model, call.model, sizeof(call.model));
  record->call.state_or_flags = call.state_or_flags;
  record->call.job_or_value = call.job_or_value;
  return record;
}

int32_t DiscoverDevicesCallback(AgentDiscoveryCall* call) {
  auto record = std::make_shared<SentDiscovery>();
  record->flags = call->flags;
  record->max = call->max > 0 && call->devices ? static_cast<uint32_t>(call->max) : 0;
  return SendRecord(QNAM_DISCOVER_DEVICES, kDiscovery, record, [&] {
    const size_t kept = record->found.size() < record->max ? record->found.size() : record->max;
    if (kept) std::memcpy(call->devices, record->found.data(), kept * sizeof(DiscoveredDevice));
    *call->count = static_cast<int16_t>(kept);
  });
}
int32_t OpenAlertsCallback(uint32_t registration) {
  return SendToWindow(QNAM_OPEN_ALERTS, registration);
}
int32_t CloseAlertsCallback(uint32_t registration) {
  return SendToWindow(QNAM_CLOSE_ALERTS, registration);
}
int32_t CheckPortModelCallback(AgentPortCall* call) {
  auto record = CopyPortCall(*call);
  return SendRecord(QNAM_CHECK_PORT_MODEL, kSentPortCall, record, [&] {
    if (call->target) *call->target = record->target;
  });
}
int32_t PortRequestCallback(AgentPortCall* call) {
  return SendRecord(QNAM_PORT_REQUEST, kSentPortCall, CopyPortCall(*call), [] {});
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
    const ClientUser& record = users.At(i);
    if (lstrcmpiA(record.user, target->user) == 0 && lstrcmpiA(record.computer, own) != 0) {
      lstrcpynA(target->computer, record.computer, sizeof(target->computer));
      return;
    }
  }
  lstrcpynA(target->computer, own, sizeof(target->computer));
}

// The devices' answers land in the record, which the sender copies out only once it is
// finished (on any thread: the window's, or a device's when the discovery was abandoned).
void RunDiscovery(QNAgent& agent, std::shared_ptr<SentDiscovery> record,
                  WindowTasks::Answer answer) {
  agent.DiscoverDevices(record->flags, record->max,
                        [record, answer = std::move(answer)](std::vector<DiscoveredDevice> found) {
                          record->found = std::move(found);
                          record->Finish();
                          answer(0);
                        });
}

}  // namespace

AgentRpcCallbacks WindowRpcCallbacks(WindowTasks& tasks, RpcWindowCall carry_out) {
  g_tasks = &tasks;
  g_carry_out = carry_out;
  return AgentRpcCallbacks{kAgentRpcCallbacksSize, kAgentRpcCallbacksVersion,
                           &DiscoverDevicesCallback, &OpenAlertsCallback, &CloseAlertsCallback,
                           &CheckPortModelCallback, &PortRequestCallback, &PortJobEventCallback,
                           &PortSetPropertiesCallback};
}

void HandleRpcWindowMessage(UINT message, WPARAM wparam, QNAgent& agent,
                            const QNClientUserTable& users, WindowTasks::Answer answer) {
  switch (message) {
    case QNAM_CHECK_PORT_MODEL: {
      auto record = std::static_pointer_cast<SentPortCall>(Records().Find(wparam, kSentPortCall));
      if (!record) break;
      const AgentPortCall& call = record->call;
      // The users' table is the window thread's: a check abandoned elsewhere names nobody.
      // A caller that gave up (its 60 s bound ran out) ends the walk at its next step.
      agent.CheckPortModel(call.printer, call.port, call.model, call.job_or_value,
                           [answer] { return answer.CallerGone(); },
                           [record, &users, answer](int32_t result, const JobModelTarget* job) {
                             if (job) FillTarget(*job, users, &record->target);
                             record->Finish();
                             answer(result);
                           });
      return;
    }
    case QNAM_PORT_REQUEST: {
      auto record = std::static_pointer_cast<SentPortCall>(Records().Find(wparam, kSentPortCall));
      if (!record) break;
      agent.PortRequest(record->call.printer, record->call.port);
      record->Finish();
      break;
    }
    case QNAM_PORT_JOB_EVENT: {
      auto record =
          std::static_pointer_cast<PostedPortCall>(Records().Take(wparam, kPostedPortCall));
      if (record) {
        const AgentPortCall& call = *record->call;
        agent.PortJobEvent(call.printer, call.port, call.job_or_value, call.state_or_flags);
      }
      break;
    }
    case QNAM_PORT_SET_PROPERTIES: {
      auto record =
          std::static_pointer_cast<PostedPortCall>(Records().Take(wparam, kPostedPortCall));
      if (record) {
        AgentPortCall& call = *record->call;
        agent.PortSetProperties(call.printer, call.port, call.state_or_flags, call.lists.count(),
                                call.lists.data());
      }
      break;
    }
    case QNAM_DISCOVER_DEVICES: {
      auto record = std::static_pointer_cast<SentDiscovery>(Records().Find(wparam, kDiscovery));
      if (!record) break;
      RunDiscovery(agent, record, answer);
      return;
    }
    case QNAM_OPEN_ALERTS: {
      QNMibManager* manager = AgentMibManager();
      answer(manager ? manager->RegisterTrapReceiver(nullptr, &OnWaiterTrap, wparam)
                     : kAgentRpcNoCallbacks);
      return;
    }
    case QNAM_CLOSE_ALERTS:
      if (QNMibManager* manager = AgentMibManager())
        manager->UnregisterTrapReceiver(nullptr, &OnWaiterTrap, wparam);
      break;
    default:
      return;
  }
  answer(0);
}

}  // namespace zp
