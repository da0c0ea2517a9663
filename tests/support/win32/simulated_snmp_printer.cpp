/*
 * Reads the simulated SNMP printer's endpoints from environment variables and sends it control
 * commands as one UDP datagram each, waiting for a single datagram in reply. Binary datagram bytes
 * are turned into hexadecimal text for those commands.
 */
#include "tests/support/win32/simulated_snmp_printer.h"

#include <cstdlib>

namespace zp::test {

sockaddr_in SnmpEndpoint(const char* variable) {
  const char* text = std::getenv(variable);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (!text) return a;
  std::string s(text);
  size_t colon = s.find(':');
  a.sin_addr.s_addr = inet_addr(s.substr(0, colon).c_str());
  a.sin_port = htons(static_cast<u_short>(std::atoi(s.c_str() + colon + 1)));
  return a;
}

std::string SnmpControl(const std::string& command) {
  sockaddr_in to = SnmpEndpoint("ZP_SNMP_CONTROL");
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  // The 15-second receive time-out makes recv return a failure instead of blocking forever when
  // the control channel does not answer.
  int timeout = 15000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  sendto(s, command.data(), static_cast<int>(command.size()), 0,
         reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  char answer[512];
  // One byte less than the buffer is read; only the n bytes received are copied, so there is no
  // terminator to write.
  int n = recv(s, answer, sizeof(answer) - 1, 0);
  closesocket(s);
  return n > 0 ? std::string(answer, n) : std::string("error: no answer");
}

std::string HexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high nibble first: 0xAB gives "ab" (0xAB >> 4 is 10, 0xAB & 15 is
  // 11).
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

}  // namespace zp::test
