// The simulated SNMP printer of sim/snmp/run_with_snmpd.py, as the Win32 tests run under
// it see it: its address and control channel from the environment, one command to the
// control channel at a time, and datagram bytes written as the channel's hexadecimal.
#pragma once

#include <winsock.h>

#include <string>

namespace zp::test {

// The simulated printer's private objects that tests set: its online state and its status
// code.
inline constexpr char kSnmpOnlineOid[] = ".1.3.6.1.4.1.32473.1.5.1.1.2.1.0";
inline constexpr char kSnmpStatusOid[] = ".1.3.6.1.4.1.32473.1.5.1.4.1.6.0";

// The address "A.B.C.D:PORT" in the environment variable (ZP_SNMP_AGENT, ZP_SNMP_CONTROL);
// address and port 0 when it is not set.
sockaddr_in SnmpEndpoint(const char* variable);
// One command to the control channel; its answer, or "error: no answer" after 15 s.
std::string SnmpControl(const std::string& command);
// The bytes in lower-case hexadecimal.
std::string HexBytes(const std::string& bytes);

}  // namespace zp::test
