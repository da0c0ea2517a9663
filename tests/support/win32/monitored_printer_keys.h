// The registry entries (HKLM SOFTWARE\Kelvo\Zerapath) that make the agent watch a printer
// and the manager engine monitor it, its port monitor and its driver, written without gtest:
// each writer says whether every value was written. The tests' versions, which fail the
// test instead, are in monitored_printer_registry.h.
#pragma once

#include <windows.h>

#include <string>

#include "base/win32/registry_values.h"

namespace zp::test {

inline bool WriteMachineDword(const std::string& key, const char* name, DWORD value) {
  return WriteRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_DWORD, &value, 4) == 0;
}

inline bool WriteMachineText(const std::string& key, const char* name, const std::string& value) {
  return WriteRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                            static_cast<DWORD>(value.size() + 1)) == 0;
}

// A driver the agent watches (model, category) and the engine monitors with the status
// monitor; plugin, when given, names the printer plug-in library ("Resource").
inline bool WriteMonitoredDriver(const char* driver, const char* model, DWORD category,
                                 const char* plugin = nullptr) {
  const std::string key = std::string("SOFTWARE\\Kelvo\\Zerapath\\Drivers\\") + driver;
  return WriteMachineText(key, "Model", model) && WriteMachineDword(key, "Category", category) &&
         WriteMachineText(key, "Monitor", "QNstmon.exe") &&
         (plugin == nullptr || WriteMachineText(key, "Resource", plugin));
}

// A port monitor the agent knows: its category, port type and port name format.
inline bool WritePortMonitor(const char* monitor, DWORD category, DWORD type,
                             const char* format) {
  const std::string key = std::string("SOFTWARE\\Kelvo\\Zerapath\\Monitors\\") + monitor;
  return WriteMachineDword(key, "Category", category) && WriteMachineDword(key, "Type", type) &&
         WriteMachineText(key, "Format", format);
}

}  // namespace zp::test
