// The registry entries that make the agent watch a printer and the manager engine monitor
// it (HKLM SOFTWARE\Kelvo\Zerapath): its port monitor and its driver. A failed write fails
// the calling test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/win32/registry_values.h"

namespace zp::test {

inline void SetMachineDword(const std::string& key, const char* name, DWORD value) {
  ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_DWORD, &value, 4), 0);
}

inline void SetMachineText(const std::string& key, const char* name, const std::string& value) {
  ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                               static_cast<DWORD>(value.size() + 1)),
            0);
}

// A driver the agent watches (model, category) and the engine monitors with the status
// monitor; plugin, when given, names the printer plug-in library ("Resource").
inline void RegisterMonitoredDriver(const char* driver, const char* model, DWORD category,
                                    const char* plugin = nullptr) {
  const std::string key = std::string("SOFTWARE\\Kelvo\\Zerapath\\Drivers\\") + driver;
  SetMachineText(key, "Model", model);
  SetMachineDword(key, "Category", category);
  SetMachineText(key, "Monitor", "QNstmon.exe");
  if (plugin != nullptr) SetMachineText(key, "Resource", plugin);
}

// A port monitor the agent knows: its category, port type and port name format.
inline void RegisterPortMonitor(const char* monitor, DWORD category, DWORD type,
                                const char* format) {
  const std::string key = std::string("SOFTWARE\\Kelvo\\Zerapath\\Monitors\\") + monitor;
  SetMachineDword(key, "Category", category);
  SetMachineDword(key, "Type", type);
  SetMachineText(key, "Format", format);
}

}  // namespace zp::test
