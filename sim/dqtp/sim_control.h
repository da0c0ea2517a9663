// Test-side client of the simulated control-protocol printer's control channel: one JSON
// command line out, one JSON answer line back (empty when the printer does not answer).
#pragma once

#include <cstdint>
#include <string>

namespace dqtp {

// The address of the printer the tests talk to: the environment variable ZP_DQTP_PRINTER
// (set by CTest for the build tree), else 127.0.0.46.
const char* SimPrinterAddress();

// The control channel's address of the simulated job-language printer (sim/xkd) the tests
// talk to: the environment variable ZP_XKD_PRINTER (set by CTest for the build tree), else
// 127.0.1.46. Its commands go through SimControl too.
const char* XkdSimPrinterAddress();

// The 34-byte device address pair of the printer (UDP, SimPrinterAddress()), as port
// requests carry it.
void SimPrinterAddressPair(uint8_t* pair);

// Windows Sockets must be started by the caller. address: null for SimPrinterAddress().
std::string SimControl(const std::string& json_command, const char* address = nullptr);

// The registrations for event reports the printer holds (its "registrations" command); -1
// when it does not answer.
int SimPrinterRegistrations();

}  // namespace dqtp
