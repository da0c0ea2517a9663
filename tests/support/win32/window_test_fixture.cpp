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
  if (window != nullptr && IsWindow(window)) PostMessageA(window, WM_CLOSE, 0, 0);
  return child->Finish(timeout_ms);
}

void Settle(HWND window) {
  DWORD_PTR ignored;
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
}

void SendCommand(HWND window, int command) {
  DWORD_PTR ignored;
  SendMessageTimeoutA(window, WM_COMMAND, command, 0, SMTO_NORMAL, 10000, &ignored);
}

bool ClickSheetTab(HWND sheet, int index) {
  HWND tabs = FindWindowExA(sheet, nullptr, WC_TABCONTROLA, nullptr);
  if (tabs == nullptr) return false;
  const bool clicked = ClickTab(tabs, index);
  Settle(sheet);
  return clicked;
}

HWND StartManagerHost(ChildProcess* host, std::string* first_line) {
  static constexpr char kReady[] = "manager window 0x";
  std::string line;
  const bool ready = StartProgram(host, "manager_host.exe") && host->ReadLine(&line, 30000) &&
                     line.rfind(kReady, 0) == 0;
  if (first_line != nullptr) *first_line = line;
  if (!ready) return nullptr;
  return reinterpret_cast<HWND>(
      static_cast<uintptr_t>(std::stoull(line.substr(sizeof kReady - 1), nullptr, 16)));
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace zp::test
