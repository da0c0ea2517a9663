/*
 * Gives the addresses of the simulated printers, each read once from an environment variable into
 * a function-local static with a fixed fallback. SimControl opens a TCP connection to that address
 * on port 47546 and sends one JSON line. It returns what came back, or an empty string if the
 * socket, connect or send fails. SimPrinterRegistrations builds on SimControl and reads the count
 * out of its answer.
 */
#include "sim/dqtp/sim_control.h"

#include <windows.h>
#include <winsock.h>

#include <cstdlib>
#include <cstring>

#include "contracts/portable/device_address.h"

namespace dqtp {

const char* SimPrinterAddress() {
  static char address[32];
  // An unset variable, or one needing 32 bytes or more (n is then the size required), falls back
  // to the fixed address.
  if (!address[0]) {
    DWORD n = GetEnvironmentVariableA("ZP_DQTP_PRINTER", address, sizeof address);
    if (n == 0 || n >= sizeof address) lstrcpyA(address, "127.0.0.46");
  }
  return address;
}

const char* XkdSimPrinterAddress() {
  static char address[32];
  if (!address[0]) {
    DWORD n = GetEnvironmentVariableA("ZP_XKD_PRINTER", address, sizeof address);
    if (n == 0 || n >= sizeof address) lstrcpyA(address, "127.0.1.46");
  }
  return address;
}

void SimPrinterAddressPair(uint8_t* pair) {
  zp::DeviceAddressPair address{};
  address.kind = zp::kAddressUdp;
  address.address[0] = 2;  // AF_INET; the port stays 0
  const uint32_t ip = inet_addr(SimPrinterAddress());
  // Bytes 4 to 7 take the IPv4 address in network order, as inet_addr returns it.
  std::memcpy(address.address + 4, &ip, 4);
  zp::StoreDeviceAddressPair(address, pair);
}

std::string SimControl(const std::string& json_command, const char* address) {
  if (!address) address = SimPrinterAddress();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return {};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(47546);
  to.sin_addr.s_addr = inet_addr(address);
  int timeout_ms = 5000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    std::string line = json_command + "\n";
    if (send(s, line.data(), static_cast<int>(line.size()), 0) == static_cast<int>(line.size())) {
      char buffer[4096];
      // Reads until the data so far ends in a newline; a closed connection, an error or the 5 s
      // receive timeout stops it with whatever arrived.
      while (answer.empty() || answer.back() != '\n') {
        int got = recv(s, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
      }
    }
  }
  closesocket(s);
  return answer;
}

int SimPrinterRegistrations() {
  const std::string answer = SimControl("{\"cmd\": \"registrations\"}");
  const size_t at = answer.find("\"count\": ");
  // 9 skips the key text "\"count\": ", so an answer holding "\"count\": 3}" gives 3.
  return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 9);
}

}  // namespace dqtp
