// What tests that run the agent on the stand-in spooler share: spooler_tool commands and
// the driver registration that makes the agent watch a driver's printers, the agent service
// (agent_service_control.h).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/win32/agent_service_control.h"
#include "tests/support/win32/monitored_printer_registry.h"
#include "tests/support/win32/test_processes.h"

namespace zp::test {

// Runs spooler_tool.exe with arguments; a failure fails the test with the tool's output.
inline void Spooler(const std::string& arguments) {
  std::string out;
  ASSERT_EQ(RunProgram("spooler_tool.exe", arguments, &out), 0) << arguments << ": " << out;
}

// spooler_tool.exe's output for arguments (a query such as show "<printer>"), whatever its
// exit code.
inline std::string SpoolerOutput(const std::string& arguments) {
  std::string out;
  RunProgram("spooler_tool.exe", arguments, &out);
  return out;
}

// Registers driver (HKLM SOFTWARE\Kelvo\Zerapath\Drivers\<driver>) with model and category
// 1, so that the agent monitors its printers.
inline void SetDriverModel(const char* driver, const char* model) {
  const std::string key = std::string("SOFTWARE\\Kelvo\\Zerapath\\Drivers\\") + driver;
  SetMachineText(key, "Model", model);
  SetMachineDword(key, "Category", 1);
}

}  // namespace zp::test
