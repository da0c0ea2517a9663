// The exports that deal with other programs: closing the running suite and stopping the
// agent, starting the language monitor installer, and removing a different installed
// version with the uninstaller.
#include <windows.h>

#include <string>

#include "contracts/portable/install_settings.h"
#include "setup/win32/setup_system.h"
#include "setup/win32/zp2tools.h"

namespace zp::setup {
namespace {

// Sends the stop control unless the service is stopped already; neither the result nor
// the stop itself is waited for.
void StopAgentService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return;
  SC_HANDLE service = OpenServiceA(manager, kAgentServiceName, SERVICE_QUERY_STATUS | SERVICE_STOP);
  if (service) {
    SERVICE_STATUS status = {};
    if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED)
      ControlService(service, SERVICE_CONTROL_STOP, &status);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

// Starts program (full path) with command_line, shown normally.
bool StartProgram(const std::string& program, const std::string& command_line,
                  PROCESS_INFORMATION* process) {
  std::string line = command_line;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  return CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, process) != 0;
}

}  // namespace
}  // namespace zp::setup

using namespace zp::setup;

extern "C" int WINAPI ZP2EndProcessDLL(int is_nt) {
  CloseSuiteWindows();
  if (is_nt)
    StopAgentService();
  else
    CloseWindowsOf(kWindows95AgentClass, kWindows95AgentTitle);
  return 1;
}

extern "C" int WINAPI ZP2ExecLMDLL(int skip, const char* program) {
  if (skip) return 1;
  PROCESS_INFORMATION process = {};
  if (!program || !StartProgram(program, " -install", &process)) {
    ShowMessage("ﾗﾝｹﾞｰｼﾞﾓﾆﾀの起動に失敗", "ZP2ExecLMDLL()");
    return 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 1;
}

extern "C" int WINAPI ZP2UninstDiffVerDLL() {
  if (ShowMessage("異なるﾊﾞｰｼﾞｮﾝのZerapathが存在する為、ｲﾝｽﾄｰﾙできません。\n"
                  "異なるﾊﾞｰｼﾞｮﾝのZerapathをｱﾝｲﾝｽﾄｰﾙして、ｲﾝｽﾄｰﾙを続行しますか？",
                  "警告", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
    return 0;
  const std::string system_folder = SystemFolder();
  const std::string uninstaller = system_folder + "ZP2Unins.exe";
  if (system_folder.empty() || !PathExists(uninstaller)) {
    ShowMessage("ZP2Unins.exeﾌｧｲﾙが見つからないので、ｱﾝｲﾝｽﾄｰﾙできません。", "問題");
    return 0;
  }
  PROCESS_INFORMATION process = {};
  if (!StartProgram(uninstaller, "", &process)) {
    ShowMessage("ｱﾝｲﾝｽﾄｰﾗの起動に失敗", "ZP2UninstDiffVerDLL()");
    return 0;
  }
  // The user takes the uninstaller's questions at their own pace: no time limit.
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ReadRegistryText(HKEY_LOCAL_MACHINE, zp::kInstallKey, "Version") ? 0 : 1;
}
