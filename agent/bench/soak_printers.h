// The printers of the agent's soak, as agent/bench/run-soak names them in ZP_SOAK_PRINTERS
// ("NAME|KIND|A.B.C.D[:PORT]|SPOOLER PRINTER|SPOOLER PORT" items separated by ","; KIND
// snmp, dqtp or xkd; a printer without a spooler printer is connected by its address), the
// spooler printers and registry settings that make the agent watch them, and the requests
// the soak's clients send them.
#pragma once

#include <winsock.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "agent/bench/scale_bench_printers.h"
#include "contracts/portable/property_list.h"

namespace zp::bench {

struct SoakPrinter {
  std::string name;          // the script's name for it (snmp1, dqtp2, xkd)
  Printer printer;           // kind, address, spooler name; handle once subscribed
  std::string port;          // the spooler printer's port, the text of its requests
};

// The printers of ZP_SOAK_PRINTERS (empty when it names none or one is malformed).
std::vector<SoakPrinter> SoakPrintersFromEnvironment();

// Writes the agent's settings (polling every 5 s), the port monitors and drivers the agent
// watches, and the stand-in spooler's printers; empty, or what failed.
std::string AddSoakSpoolerPrinters(const std::vector<SoakPrinter>& printers);

// A request with its lists and the values and text they point at, kept together (moved,
// never copied: the lists point into the values).
struct SoakRequest {
  uint32_t code = 0;
  const char* what = "";  // a short name for the records
  std::vector<char> text;  // a written value's text
  std::vector<PropertyValue> values;
  std::vector<PropertyList> lists;
};

// The printer's status and product name read; a property written (the control-protocol
// printer's location, the job-language printer's copies; the SNMP printer has none the agent
// writes, and its refusal is an answer too); its job list read.
SoakRequest StatusRead();
SoakRequest PropertyWrite(const SoakPrinter& p, uint32_t serial);
SoakRequest JobListRead();

}  // namespace zp::bench
