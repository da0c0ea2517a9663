// The agent service QNAgntNT in the test bed, installed, started, stopped and removed
// through the service control manager, without gtest: the tests (agent_fixture.h) and the
// agent's soak share it. Every wait is bounded.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"

namespace zp::test {

// Removes an agent service an earlier run left installed. Only one that exists: "-remove"
// reports a missing service in a message box, which would wait for an answer.
inline void RemoveLeftoverAgentService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return;
  SC_HANDLE service = OpenServiceA(manager, "QNAgntNT", SERVICE_QUERY_STATUS);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (service) RunProgram("QNAgntNT.exe", "-remove");
}

// The agent service QNAgntNT installed for a test (one left by an earlier run is removed
// first), started and stopped through the service control manager, removed at the end.
class AgentService {
 public:
  AgentService() {
    RemoveLeftoverAgentService();
    std::string out;
    installed_ = RunProgram("QNAgntNT.exe", "-install", &out) == 0;
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    service_ = manager_ ? OpenServiceA(manager_, "QNAgntNT", SERVICE_ALL_ACCESS) : nullptr;
  }
  ~AgentService() {
    if (service_) CloseServiceHandle(service_);
    if (manager_) CloseServiceHandle(manager_);
    RemoveLeftoverAgentService();
  }
  // Starts the service and waits (bounded) until it runs.
  bool Start() {
    return installed_ && service_ && StartServiceA(service_, 0, nullptr) &&
           WaitState(SERVICE_RUNNING);
  }
  bool Stop() { return SendStop() && WaitState(SERVICE_STOPPED); }
  // Sends the stop control without waiting for the stop: true when the service took it.
  bool SendStop() {
    SERVICE_STATUS status = {};
    return service_ && ControlService(service_, SERVICE_CONTROL_STOP, &status);
  }
  // The service's status as the service control manager has it (zero when it cannot say).
  SERVICE_STATUS Status() {
    SERVICE_STATUS status = {};
    if (!service_ || !QueryServiceStatus(service_, &status)) status = SERVICE_STATUS{};
    return status;
  }
  // The process the service runs in (0 when it runs in none, or the manager cannot say).
  DWORD ProcessId() {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!service_ || !QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO,
                                           reinterpret_cast<BYTE*>(&status), sizeof(status),
                                           &needed))
      return 0;
    return status.dwProcessId;
  }
  // Waits (bounded) until the service reports state.
  bool WaitState(DWORD state) {
    return WaitUntil(
        [&] {
          SERVICE_STATUS status = {};
          return QueryServiceStatus(service_, &status) && status.dwCurrentState == state;
        },
        kHungMs);
  }

 private:
  bool installed_ = false;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

}  // namespace zp::test
