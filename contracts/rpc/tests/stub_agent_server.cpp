// A stand-in agent RPC server for tests of the interface's clients. It serves every
// procedure, writes one line per call to a record file and answers with fixed results;
// it creates the "QN_AGENT_RPC_PROCESS" marker while it listens, like the agent. Alerts:
// a waiter's first AgentWaitAlerts delivers one alert; its later calls wait (at most their
// wait_ms, capped at 2 s) for AgentEndAlerts, answering "ended" or "none".
//
//   stub_agent_server <record file> <event prefix>
//
// It sets the event "<prefix>.ready" once it listens and stops when "<prefix>.stop" is set
// (or after ten minutes).
#include <windows.h>
#include <rpc.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "agent_rpc.h"

namespace {

// Shared by all server threads: record_lock serializes both record-file appends and
// alerted_waiters.
CRITICAL_SECTION record_lock;
std::string record_path;
std::set<LONG> alerted_waiters;  // under record_lock
// Manual-reset, so it stays set until a waiter's call takes it and resets it.
HANDLE alerts_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);

void Record(const std::string& line) {
  EnterCriticalSection(&record_lock);
  // Opened and closed per line in append mode, so a test reading Records sees every line written
  // so far.
  if (FILE* f = std::fopen(record_path.c_str(), "ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
  LeaveCriticalSection(&record_lock);
}

// Joins with tabs, the procedure number first: {"3","p","q","m","9"} gives "3\tp\tq\tm\t9".
std::string Fields(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
  return line;
}

// High nibble first, lower-case: byte 0xA5 gives "a5".
std::string Hex(const byte* data, long size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (long i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

// The result is allocated with MIDL_user_allocate so the RPC run time can free it after
// marshalling the reply.
WirePropertyValue* NumberValue(long number) {
  auto* value = static_cast<WirePropertyValue*>(MIDL_user_allocate(sizeof(WirePropertyValue) + 3));
  value->type = 2;
  value->length = 4;
  std::memcpy(value->data, &number, 4);
  return value;
}

}  // namespace

extern "C" {

LONG AgentDiscoverDevices(byte flags, short max, short* count, DiscoveredDevice* devices) {
  Record(Fields({"0", std::to_string(flags), std::to_string(max), std::to_string(*count)}));
  *count = 0;
  if (devices && max >= 1) {
    std::memset(&devices[0], 0, sizeof(devices[0]));
    devices[0].address.kind = 262;
    std::strcpy(devices[0].model, "stub model");
    std::strcpy(devices[0].kind, "XKD");
    devices[0].status = 1001;
    *count = 1;
  }
  return 0;
}

LONG AgentWaitAlerts(LONG waiter, LONG context, LONG wait_ms, MibAlert* alert) {
  Record(Fields({"1", std::to_string(waiter), std::to_string(context), std::to_string(wait_ms)}));
  std::memset(alert, 0, sizeof(*alert));
  EnterCriticalSection(&record_lock);
  // insert succeeds only for a waiter not yet in the set, that is one that had no alert since its
  // last AgentEndAlerts.
  const bool first = alerted_waiters.insert(waiter).second;
  LeaveCriticalSection(&record_lock);
  if (!first) {
    // The wait is clamped to 0..2000 ms: -5 waits 0 ms, 5000 waits 2000 ms.
    const DWORD wait = wait_ms < 0 ? 0 : (wait_ms > 2000 ? 2000 : static_cast<DWORD>(wait_ms));
    if (WaitForSingleObject(alerts_ended, wait) != WAIT_OBJECT_0) return AGENT_ALERT_NONE;
    // Reset so that one AgentEndAlerts ends only one pending wait.
    ResetEvent(alerts_ended);
    return AGENT_ALERTS_ENDED;
  }
  // Clears a signal left from an earlier round, so this waiter's next call waits for a new
  // AgentEndAlerts.
  ResetEvent(alerts_ended);
  alert->sender = static_cast<DeviceAddressPair*>(MIDL_user_allocate(sizeof(DeviceAddressPair)));
  std::memset(alert->sender, 0, sizeof(DeviceAddressPair));
  alert->sender->kind = 17;
  alert->generic_trap = 6;
  alert->specific_trap = 3;
  alert->variable_count = 1;
  alert->variables = static_cast<MibAlertVarList*>(MIDL_user_allocate(sizeof(MibAlertVarList)));
  std::memset(alert->variables, 0, sizeof(MibAlertVarList));
  // Fixed values, which tests compare with what the client converted.
  alert->variables[0].object = 0x00010002;
  alert->variables[0].value = NumberValue(77);
  alert->variables[0].index_count = 1;
  alert->variables[0].indexes[0] = NumberValue(1);
  alert->context = context;
  return AGENT_ALERT_DELIVERED;
}

LONG AgentEndAlerts(LONG waiter, LONG context) {
  Record(Fields({"2", std::to_string(waiter), std::to_string(context)}));
  EnterCriticalSection(&record_lock);
  // Erasing makes the waiter's next AgentWaitAlerts a first call again, which delivers a new
  // alert; an unknown waiter sets nothing.
  const bool waiting = alerted_waiters.erase(waiter) != 0;
  LeaveCriticalSection(&record_lock);
  if (waiting) SetEvent(alerts_ended);
  return 0;
}

LONG AgentCheckPortModel(const char* printer, const char* port, const char* model, LONG job_id) {
  Record(Fields({"3", printer, port, model, std::to_string(job_id)}));
  return 103;
}

// A printer named "raise" makes the call fail with an exception whose code is the value.
LONG AgentPortRequest(const char* printer, const char* port, LONG value) {
  Record(Fields({"4", printer, port, std::to_string(value)}));
  if (std::strcmp(printer, "raise") == 0) RpcRaiseException(value);
  return 104;
}

LONG AgentPortJobEvent(const char* printer, const char* port, LONG job_id, LONG state) {
  Record(Fields({"5", printer, port, std::to_string(job_id), std::to_string(state)}));
  return 105;
}

LONG AgentPortSetProperties(const char* printer, const char* port, LONG flags, LONG count,
                            LONG size, const byte* lists) {
  Record(Fields({"6", printer, port, std::to_string(flags), std::to_string(count),
                 std::to_string(size), Hex(lists, size)}));
  return 106;
}

// Neither this nor AgentGetStartTick writes a record line.
LONG AgentGetState(void) { return 0; }

LONG AgentGetStartTick(LONG* tick) {
  *tick = 4242;
  return 0;
}

}  // extern "C"

int main(int argc, char** argv) {
  // Exit codes 2, 3 and 4 tell apart missing arguments, failed events and failed RPC set-up.
  if (argc < 3) return 2;
  record_path = argv[1];
  InitializeCriticalSection(&record_lock);
  std::string prefix = argv[2];
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, (prefix + ".ready").c_str());
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, (prefix + ".stop").c_str());
  if (!ready || !stop) return 3;

  RPC_STATUS status = RpcServerUseProtseqA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncalrpc")),
                                           RPC_C_PROTSEQ_MAX_REQS_DEFAULT, nullptr);
  if (status == RPC_S_OK) status = RpcServerRegisterIf(QNAgentInterface_v1_0_s_ifspec, nullptr, nullptr);
  RPC_BINDING_VECTOR* bindings = nullptr;
  if (status == RPC_S_OK) status = RpcServerInqBindings(&bindings);
  // Registering with the end-point mapper lets clients that name no end-point find this dynamic
  // one.
  if (status == RPC_S_OK)
    status = RpcEpRegisterA(QNAgentInterface_v1_0_s_ifspec, bindings, nullptr,
                            reinterpret_cast<RPC_CSTR>(const_cast<char*>("")));
  // DontWait is TRUE, so listening starts and the call returns at once instead of blocking main.
  if (status == RPC_S_OK) status = RpcServerListen(1, 20, TRUE);
  if (status != RPC_S_OK) {
    std::fprintf(stderr, "stub_agent_server: RPC set-up failed: %lu\n", status);
    return 4;
  }
  HANDLE marker = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2,
                                     "QN_AGENT_RPC_PROCESS");
  // Set only after listening has started and the marker exists, so a test's Start returns true
  // only when calls can be served.
  SetEvent(ready);
  WaitForSingleObject(stop, 600000);

  // The marker goes first, so it is gone before the server stops answering; then listening ends,
  // waits for running calls, and the registrations are undone in reverse.
  if (marker) CloseHandle(marker);
  RpcMgmtStopServerListening(nullptr);
  RpcMgmtWaitServerListen();
  RpcEpUnregister(QNAgentInterface_v1_0_s_ifspec, bindings, nullptr);
  RpcServerUnregisterIf(nullptr, nullptr, FALSE);
  RpcBindingVectorFree(&bindings);
  return 0;
}
