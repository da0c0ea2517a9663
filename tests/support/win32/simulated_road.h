// The printers of the whole road for tests that run the agent service and the manager
// engine on the stand-in spooler: the simulated job-language printer on LPT1, the
// simulated control-protocol network printer and the simulated SNMP printer, each behind a
// driver the agent watches and the engine monitors. Header only: a test that includes it
// links test_support, dqtp_sim_control and local_port_standin.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/win32/registry_values.h"
#include "platform/local_port/local_port_standin.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/local_printer_on_lpt1.h"
#include "tests/support/win32/monitored_printer_registry.h"
#include "tests/support/win32/simulated_snmp_printer.h"

namespace zp::test {

// A control command to the simulated job-language printer (address in ZP_XKD_PRINTER).
inline std::string XkdControl(const std::string& json) {
  char address[32] = {};
  const DWORD n = GetEnvironmentVariableA("ZP_XKD_PRINTER", address, sizeof(address));
  if (n == 0 || n >= sizeof(address)) lstrcpyA(address, "127.0.1.46");
  return dqtp::SimControl(json, address);
}

// The simulated control-protocol printer's port on the stand-in spooler ("A.B.C.D:dqtp").
inline std::string SimulatedNetPort() {
  return std::string(dqtp::SimPrinterAddress()) + ":dqtp";
}

// The simulated control-protocol printer answering (not silent), online, with status code
// and no errors: false when its control channel did not take the first command.
inline bool ReadySimulatedNetPrinter(unsigned long code) {
  const bool answered = dqtp::SimControl(R"({"cmd": "switch", "silent": false})")
                            .find("\"ok\": true") != std::string::npos;
  dqtp::SimControl(R"({"cmd": "status", "code": )" + std::to_string(code) +
                   R"(, "online": 1, "errors": []})");
  return answered;
}

// The network printer on the simulated control-protocol printer's port of the stand-in
// spooler (the port added, with its port monitor): the driver watched by the agent and
// monitored by the engine as "Demo Network Model", category 4; plugin, when given, names
// the printer plug-in library. Returns the port.
inline std::string AddSimulatedNetPrinter(const char* printer, const char* driver,
                                          const char* port_monitor,
                                          const char* plugin = nullptr) {
  RegisterPortMonitor(port_monitor, 4, 1, ":");
  RegisterMonitoredDriver(driver, "Demo Network Model", 4, plugin);
  const std::string port = SimulatedNetPort();
  Spooler("add-port " + port + " \"" + port_monitor + "\"");
  Spooler(std::string("add-printer \"") + printer + "\" \"" + driver + "\" " + port);
  return port;
}

// The network printer on the simulated SNMP printer's port (its address in ZP_SNMP_AGENT)
// of the stand-in spooler (the port added, with its port monitor): the driver watched by
// the agent and monitored by the engine as "Demo SNMP Model", category 2.
inline void AddSimulatedSnmpPrinter(const char* printer, const char* driver,
                                    const char* port_monitor) {
  RegisterPortMonitor(port_monitor, 2, 1, ":");
  RegisterMonitoredDriver(driver, "Demo SNMP Model", 2);
  const std::string port =
      std::string(inet_ntoa(SnmpEndpoint("ZP_SNMP_AGENT").sin_addr)) + ":snmp";
  Spooler("add-port " + port + " \"" + port_monitor + "\"");
  Spooler(std::string("add-printer \"") + printer + "\" \"" + driver + "\" " + port);
}

struct SimulatedPrinters {
  const char* xkd_printer;
  const char* xkd_driver;
  const char* net_printer;
  const char* net_driver;
  const char* net_monitor;       // the network port's monitor
  const char* resource;          // the drivers' plug-in library, or null
};

// Both simulators ready, and a fresh stand-in spooler (broadcasts off) holding the two
// printers: the job-language one on LPT1 (attributes 0x800 | local_attribute), the
// network one on the control-protocol port of the simulated network printer.
inline void AddSimulatedPrinters(const SimulatedPrinters& p, DWORD local_attribute = 0) {
  XkdControl(R"({"cmd":"status","code":10001,"online":true})");
  ReadySimulatedNetPrinter(10001);
  Spooler("reset");
  Spooler("broadcasts off");
  std::string out;
  ASSERT_EQ(AddLocalPrinterOnLpt1(p.xkd_printer, p.xkd_driver, p.resource, local_attribute, &out),
            0)
      << out;
  AddSimulatedNetPrinter(p.net_printer, p.net_driver, p.net_monitor, p.resource);
}

// Both simulators back to ready, the spooler's broadcasts on, the LPT1 device id gone.
inline void RestoreSimulatedPrinters() {
  XkdControl(R"({"cmd":"status","code":10001,"online":true})");
  dqtp::SimControl(R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})");
  Spooler("broadcasts on");
  DeleteRegistryValue(HKEY_LOCAL_MACHINE, kStandInDeviceIdKey, "LPT1");
}

}  // namespace zp::test
