#include "zp2api/win32/win32_engine_host.h"

#include <windows.h>

#include <ctime>

#include "base/win32/registry_values.h"

namespace zp {

uint16_t LocalAtomTable::Add(const std::string& name) { return AddAtomA(name.c_str()); }

void LocalAtomTable::Delete(uint16_t atom) {
  if (atom != 0) DeleteAtom(atom);
}

std::string RegistryDriverSettings::MonitorCommand(const std::string& driver) {
  if (driver.empty() || driver.size() >= 32) return {};
  const std::string key = "Software\\Kelvo\\Zerapath\\Drivers\\" + driver;
  char command[257] = {};
  DWORD type = 0;
  DWORD size = sizeof(command) - 1;
  if (ReadRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), "Monitor", &type, command, &size) != 0 ||
      type != REG_SZ)
    return {};
  return std::string(command, strnlen(command, sizeof(command) - 1));
}

int64_t SystemClock::NowSeconds() const { return static_cast<int64_t>(std::time(nullptr)); }

bool PostingWindowNotifier::IsWindow(WindowId window) {
  return ::IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

void PostingWindowNotifier::Post(WindowId window, uint32_t message, const std::string& printer,
                                 uintptr_t lparam) {
  ATOM atom = 0;
  if (!printer.empty()) {
    atom = GlobalAddAtomA(printer.c_str());
    if (atom == 0) return;  // a bare 0x10000 would name every printer
  }
  if (!PostMessageA(reinterpret_cast<HWND>(window), message, 0x10000u + atom,
                    static_cast<LPARAM>(lparam)) &&
      atom != 0)
    GlobalDeleteAtom(atom);
}

ComputerInfo ReadComputerInfo(int system_kind) {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  MEMORYSTATUS memory = {};
  memory.dwLength = sizeof(memory);
  GlobalMemoryStatus(&memory);
  ComputerInfo info;
  info.system_kind = system_kind;
  info.processor_type = system.dwProcessorType;
  info.processor_level = system.wProcessorLevel;
  info.active_processor_mask = system.dwActiveProcessorMask;
  info.physical_memory_bytes = memory.dwTotalPhys;
  return info;
}

}  // namespace zp
