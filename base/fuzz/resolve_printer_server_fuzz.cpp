// Port lists come from the spooler and, for printer connections, from other computers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/portable/printer_server.h"

using namespace zp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First line: the port list; each further line: "type|name|description" of a port.
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t end = input.find('\n');
  std::string list = input.substr(0, end);
  std::string rest = end == std::string::npos ? std::string() : input.substr(end + 1);
  // These strings own the text that the PortEntry pointers point into, so they must outlive the
  // call below.
  std::string names[8], descriptions[8];
  PortEntry ports[8];
  size_t count = 0;
  size_t pos = 0;
  while (count < 8 && pos < rest.size()) {
    size_t line_end = rest.find('\n', pos);
    std::string line = rest.substr(pos, line_end == std::string::npos ? std::string::npos
                                                                       : line_end - pos);
    pos = line_end == std::string::npos ? rest.size() : line_end + 1;
    size_t bar = line.find('|');
    // A line without any bar is taken whole as the name, type character included.
    names[count] = bar == std::string::npos ? line : line.substr(bar + 1);
    size_t bar2 = names[count].find('|');
    if (bar2 != std::string::npos) {
      descriptions[count] = names[count].substr(bar2 + 1);
      names[count].resize(bar2);
    }
    // Only the low four bits of the first byte give the type, e.g. "3|LPT1:|x" yields type 0x33 &
    // 0xF = 3, name "LPT1:", description "x".
    uint32_t type = line.empty() ? 0 : static_cast<unsigned char>(line[0]) & 0xF;
    ports[count] = {names[count].c_str(), type,
                    descriptions[count].empty() ? nullptr : descriptions[count].c_str()};
    ++count;
  }
  char server[16];
  char share[80];
  // The buffers are small (16 and 80 bytes) so that long server and share names reach truncation;
  // both lengths start at zero and are read back after the call.
  ServerShareBuffers out{server, sizeof(server), 0, share, sizeof(share), 0};
  uint32_t flags = ResolvePrinterServerFromPorts(list.c_str(), ports, count, "OWNPC", out);
  // For any nonzero result, each buffer must hold a string whose strlen equals its reported length
  // and stays below the buffer size; otherwise trap so the fuzzer records a crash.
  if (flags != 0 && (std::strlen(server) != out.server_length || out.server_length >= 16 ||
                     std::strlen(share) != out.share_length || out.share_length >= 80))
    __builtin_trap();
  return 0;
}
