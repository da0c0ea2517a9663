/*
 * Implements the Win32 side of the manager engine's host interfaces: process-local atoms, the
 * drivers' values under one registry key per driver, the wall clock in seconds, posting printer
 * messages to windows, and the computer's processor and memory. Registry reads go to
 * HKEY_LOCAL_MACHINE through ReadRegistryValue. A failed read, a value of the wrong type, or an
 * empty driver name or one of 32 characters or more counts as no value.
 */
#include "zp2api/win32/win32_engine_host.h"

#include <windows.h>

#include <ctime>

#include "base/win32/registry_values.h"
#include "zp2api/win32/printer_message.h"

namespace zp {

uint16_t LocalAtomTable::Add(const std::string& name) { return AddAtomA(name.c_str()); }

void LocalAtomTable::Delete(uint16_t atom) {
  // Atom 0 is what AddAtomA returns on failure, so there is nothing to delete for it.
  if (atom != 0) DeleteAtom(atom);
}

namespace {

constexpr char kDriversKey[] = "Software\\Kelvo\\Zerapath\\Drivers\\";

// A DWORD value of the driver's key; nothing for a name that cannot be a driver's.
bool ReadDriverNumber(const std::string& driver, const char* value, DWORD* number) {
  if (driver.empty() || driver.size() >= 32) return false;
  DWORD type = 0, size = sizeof *number;
  return ReadRegistryValue(HKEY_LOCAL_MACHINE, (kDriversKey + driver).c_str(), value, &type,
                           number, &size) == 0 &&
         type == REG_DWORD;
}

}  // namespace

uint32_t DriverCategory(const std::string& driver) {
  DWORD category = 0;
  if (!ReadDriverNumber(driver, "Category", &category)) return 0;
  // A stored 4 stays 4, a stored 8 is reported as 2, and a missing or non-DWORD value gives 0.
  return category == 8 ? 2 : category;
}

bool DriverCountsErrors(const std::string& driver) {
  DWORD count = 0;
  return ReadDriverNumber(driver, "ErrorCount", &count) && count != 0;
}

std::string RegistryDriverSettings::MonitorCommand(const std::string& driver) {
  if (driver.empty() || driver.size() >= 32) return {};
  const std::string key = kDriversKey + driver;
  char command[257] = {};
  DWORD type = 0;
  // One byte less than the buffer is offered, so the zeroed last byte always ends the text.
  // strnlen then finds the length even when the stored value has no terminator of its own.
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

bool PostingWindowNotifier::Post(WindowId window, uint32_t message, const std::string& printer,
                                 uintptr_t lparam) {
  // Succeeds only when PostPrinterMessage reports 0.
  return PostPrinterMessage(reinterpret_cast<HWND>(window), message, printer.c_str(),
                            static_cast<LPARAM>(lparam)) == 0;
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
