// One printer as the manager engine takes it from the spooler's enumeration: the spooler's
// level-2 values it keeps, already classified (server, share, network or local), and
// whether it is monitored.
#pragma once

#include <cstdint>
#include <string>

#include "base/portable/printer_server.h"
#include "zp2api/portable/shared_records.h"

namespace zp {

// Spooler printer attributes the engine reads or derives (besides network and local of
// base/portable/printer_server.h), and this system's mark.
inline constexpr uint32_t kAttributeShared = 0x8;
inline constexpr uint32_t kAttributeWorkOffline = 0x400;
inline constexpr uint32_t kAttributeMonitored = 0x80000000u;

// The spooler's paused status bit, kept as bit 0 of the record's status flags.
inline constexpr uint32_t kSpoolerPaused = 0x1;

struct SpoolerPrinter {
  uint16_t atom = 0;             // local atom of the name: the key of the engine's list
  std::string name;
  std::string driver;
  std::string server;            // empty: this computer's printer
  std::string share;
  std::string port;              // the first port of the port list
  std::string display;           // shown in place of the comment
  uint32_t attributes = 0;
  uint32_t status = 0;           // the spooler's status value
  uint32_t job_count = 0;        // at most kMaxSpoolerJobs
  std::string monitor_command;   // the driver's "Monitor" value

  bool monitored() const { return (attributes & kAttributeMonitored) != 0; }
};

}  // namespace zp
