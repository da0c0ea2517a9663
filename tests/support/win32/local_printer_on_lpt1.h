// The job-language printer on LPT1 of the stand-in spooler, added as an administrator adds
// one, without gtest: the tests' simulated road (simulated_road.h) and the agent's
// benchmark share it. Header only: a program that includes it links test_support.
#pragma once

#include <windows.h>

#include <string>

#include "platform/local_port/local_port_standin.h"
#include "tests/support/win32/monitored_printer_keys.h"
#include "tests/support/win32/test_processes.h"

namespace zp::test {

// LPT1's device id that of the simulated job-language printer, the local port monitor
// ("Local Monitor") and the driver watched by the agent and monitored by the engine as
// "VLP-T80", category 1 (plugin, when given, names its plug-in library); then, with the
// spooler's tool, the port LPT1:, the printer on it, and its attributes 0x800
// (bidirectional) | attributes. 0, or the step that failed: 1 the registry, 2 the port,
// 3 the printer, 4 its attributes (the tool's output then in *output, when given).
inline int AddLocalPrinterOnLpt1(const char* printer, const char* driver, const char* plugin,
                                 DWORD attributes, std::string* output = nullptr) {
  if (!WriteMachineText(kStandInDeviceIdKey, "LPT1", "MFG:Kelvo;CMD:XKD,PJL;MDL:VLP-T80;") ||
      !WritePortMonitor("Local Monitor", 1, 0x9707, "LPT%d:") ||
      !WriteMonitoredDriver(driver, "VLP-T80", 1, plugin))
    return 1;
  const std::string quoted = std::string("\"") + printer + "\"";
  char flags[16];
  wsprintfA(flags, "0x%lx", 0x800ul | attributes);
  const std::string steps[] = {
      "add-port LPT1: \"Local Monitor\"",
      "add-printer " + quoted + " \"" + driver + "\" LPT1:",
      "set-printer " + quoted + " attributes " + flags,
  };
  for (int i = 0; i < 3; ++i)
    if (RunProgram("spooler_tool.exe", steps[i], output) != 0) return i + 2;
  return 0;
}

}  // namespace zp::test
