// One printer of the spooler's level-2 enumeration as the manager engine keeps it: the
// first port of its list, where its agent runs (server and share, network or local), the
// name it is shown by, and whether it is monitored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/portable/printer_server.h"
#include "zp2api/portable/spooler_printer.h"

namespace zp {

// The spooler's values of one printer (absent texts empty).
struct EnumeratedPrinter {
  std::string name;
  std::string server;
  std::string share;
  std::string ports;  // comma-separated
  std::string driver;
  uint32_t attributes = 0;
  uint32_t status = 0;
  uint32_t job_count = 0;
};

// One spooler port (from the level-2 port enumeration).
struct SpoolerPort {
  std::string name;
  uint32_t type = 0;
  std::string description;
};

// Limits of a monitored printer.
inline constexpr size_t kMaxMonitoredNameLength = kPrinterNameSize - 1;
inline constexpr size_t kMaxMonitoredServerLength = 15;
inline constexpr size_t kMaxMonitoredShareLength = 12;

// Classifies printer. ports are the spooler's ports (read on Windows NT only; empty
// elsewhere), computer this computer's name, monitor_command the driver's "Monitor" value
// (empty when the driver is not this system's). The atom is left 0 for the caller.
SpoolerPrinter ClassifyPrinter(const EnumeratedPrinter& printer, const std::vector<SpoolerPort>& ports,
                               const std::string& computer, int system_kind,
                               const std::string& monitor_command);

}  // namespace zp
