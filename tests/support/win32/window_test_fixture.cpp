/*
 * Helpers that window tests call on their own thread: start a program and wait for its window,
 * close that window and wait for the program's exit, and send messages that return once the target
 * thread has handled them. They also start the manager host and read its window handle from its
 * first output line, and keep a client API script file in step with an in-memory map. Settle,
 * SendCommand and ClickSheetTab all go through SendMessageTimeoutA bounded by kHungMs, so a hung
 * program holds a test up for at most that long.
 */
#include "tests/support/win32/window_test_fixture.h"

#include <commctrl.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "tests/support/win32/window_driver.h"

namespace zp::test {

HWND StartProgramWindow(ChildProcess* child, const std::string& program,
                        const std::string& arguments, const char* title, DWORD timeout_ms) {
  if (!StartProgram(child, program, arguments)) return nullptr;
  return WaitForProcessWindow(child->ProcessId(), nullptr, title, timeout_ms);
}

int CloseProgramWindow(ChildProcess* child, HWND window, DWORD timeout_ms) {
  // The message is posted, not sent, so this call never waits on the program's thread; the only
  // bounded wait is Finish's. A handle that is null or already destroyed is skipped.
  if (window != nullptr && IsWindow(window)) PostMessageA(window, WM_CLOSE, 0, 0);
  return child->Finish(timeout_ms);
}

void Settle(HWND window) {
  DWORD_PTR ignored;
  // WM_NULL asks nothing of the window procedure; the call returning shows that the thread got
  // through its sent messages. A timeout is ignored and simply ends the wait.
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kHungMs, &ignored);
}

void SendCommand(HWND window, int command) {
  DWORD_PTR ignored;
  SendMessageTimeoutA(window, WM_COMMAND, command, 0, SMTO_NORMAL, kHungMs, &ignored);
}

bool ClickSheetTab(HWND sheet, int index) {
  // Only direct children of sheet are searched, and the first tab control found is used.
  HWND tabs = FindWindowExA(sheet, nullptr, WC_TABCONTROLA, nullptr);
  if (tabs == nullptr) return false;
  const bool clicked = ClickTab(tabs, index);
  // Settles even when the click failed, so the sheet's thread has handled whatever the click
  // caused before the result is returned.
  Settle(sheet);
  return clicked;
}

HWND StartManagerHost(ChildProcess* host, std::string* first_line) {
  static constexpr char kReady[] = "manager window 0x";
  std::string line;
  // A prefix test: rfind with position 0 can match only at the start of the line.
  const bool ready = StartProgram(host, "manager_host.exe") && host->ReadLine(&line, kHungMs) &&
                     line.rfind(kReady, 0) == 0;
  if (first_line != nullptr) *first_line = line;
  if (!ready) return nullptr;
  // The size minus one skips the array's NUL, so parsing starts right after "0x": "manager window
  // 0x1a2b" gives handle 0x1a2b.
  return reinterpret_cast<HWND>(
      static_cast<uintptr_t>(std::stoull(line.substr(sizeof kReady - 1), nullptr, 16)));
}

ClientApiScript::ClientApiScript(const std::string& script_name, const char* log_name)
    : script_(ProgramPath("stmon_fixture\\" + script_name)) {
  // A script left from an earlier test is removed before the variable names it.
  DeleteFileA(script_.c_str());
  SetEnvironmentVariableA("ZP_STMON_SCRIPT", script_.c_str());
  if (log_name != nullptr) {
    log_ = ProgramPath(std::string("stmon_fixture\\") + log_name);
    DeleteFileA(log_.c_str());
  }
  // Passing null deletes ZP_STMON_LOG, so a log named by an earlier object does not carry over.
  SetEnvironmentVariableA("ZP_STMON_LOG", log_name != nullptr ? log_.c_str() : nullptr);
}

void ClientApiScript::Set(const std::string& section, const std::string& key,
                          const std::string& value) {
  values_[section][key] = value;
  // Every Set truncates and rewrites the whole file from values_; std::map writes sections and
  // keys in sorted order, with CRLF line ends.
  std::ofstream file(script_, std::ios::binary | std::ios::trunc);
  for (const auto& [name, keys] : values_) {
    file << "[" << name << "]\r\n";
    for (const auto& [k, v] : keys) file << k << "=" << v << "\r\n";
  }
}

// Without a log name this returns empty and never reads from disk.
std::string ClientApiScript::Log() const { return log_.empty() ? "" : FileText(log_); }

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace zp::test
