// Test-side client of the simulated control-protocol printer's control channel: one JSON
// command line out, one JSON answer line back (empty when the printer does not answer).
#pragma once

#include <string>

namespace dqtp {

// Windows Sockets must be started by the caller.
std::string SimControl(const std::string& json_command, const char* address = "127.0.0.46");

}  // namespace dqtp
