// The registry entries that make the agent watch a printer and the manager engine monitor
// it (HKLM SOFTWARE\Kelvo\Zerapath): its port monitor and its driver. A failed write fails
// the calling test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/win32/monitored_printer_keys.h"

namespace zp::test {

inline void SetMachineDword(const std::string& key, const char* name, DWORD value) {
  ASSERT_TRUE(WriteMachineDword(key, name, value)) << key << " " << name;
}

inline void SetMachineText(const std::string& key, const char* name, const std::string& value) {
  ASSERT_TRUE(WriteMachineText(key, name, value)) << key << " " << name;
}

// A driver the agent watches (model, category) and the engine monitors with the status
// monitor; plugin, when given, names the printer plug-in library ("Resource").
inline void RegisterMonitoredDriver(const char* driver, const char* model, DWORD category,
                                    const char* plugin = nullptr) {
  ASSERT_TRUE(WriteMonitoredDriver(driver, model, category, plugin)) << driver;
}

// A port monitor the agent knows: its category, port type and port name format.
inline void RegisterPortMonitor(const char* monitor, DWORD category, DWORD type,
                                const char* format) {
  ASSERT_TRUE(WritePortMonitor(monitor, category, type, format)) << monitor;
}

}  // namespace zp::test
