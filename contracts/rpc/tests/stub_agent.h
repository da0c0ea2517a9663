// Test-side control of stub_agent_server: starts it, waits until it listens, reads what it
// recorded, and stops it.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/portable/wait_until.h"

namespace zp::testing {

class StubAgent {
 public:
  StubAgent() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    prefix_ = "zp_stub_agent." + std::to_string(GetCurrentProcessId());
    record_path_ = std::string(temp) + prefix_ + ".log";
    ready_ = CreateEventA(nullptr, TRUE, FALSE, (prefix_ + ".ready").c_str());
    stop_ = CreateEventA(nullptr, TRUE, FALSE, (prefix_ + ".stop").c_str());
  }
  ~StubAgent() {
    Stop();
    CloseHandle(ready_);
    CloseHandle(stop_);
    DeleteFileA(record_path_.c_str());
  }

  // True once the server listens.
  bool Start() {
    Stop();
    DeleteFileA(record_path_.c_str());
    ResetEvent(ready_);
    ResetEvent(stop_);
    std::string command = "\"" + ProgramDir() + "stub_agent_server.exe\" \"" + record_path_ +
                          "\" " + prefix_;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
      return false;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    HANDLE waits[2] = {ready_, process_};
    return WaitForMultipleObjects(2, waits, FALSE, test::kHungMs) == WAIT_OBJECT_0;
  }

  // Stops the server and waits for it to end (ends it when it does not).
  void Stop() {
    if (!process_) return;
    SetEvent(stop_);
    if (WaitForSingleObject(process_, test::kHungMs) != WAIT_OBJECT_0) TerminateProcess(process_, 9);
    CloseHandle(process_);
    process_ = nullptr;
  }

  // The calls the server recorded, one line each.
  std::vector<std::string> Records() const {
    std::vector<std::string> lines;
    std::ifstream in(record_path_, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void ClearRecords() { DeleteFileA(record_path_.c_str()); }

  static std::string ProgramDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of('\\') + 1);
  }

 private:
  std::string prefix_;
  std::string record_path_;
  HANDLE ready_ = nullptr;
  HANDLE stop_ = nullptr;
  HANDLE process_ = nullptr;
};

}  // namespace zp::testing
