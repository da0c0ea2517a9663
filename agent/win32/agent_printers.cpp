// agent_printers: asks the agent on this computer for each printer of the spooler (through
// the spooler seam) and prints what the agent answers: its queue handle, attributes, the
// ports that have a device and the driver, or the agent's error.
//   agent_printers [PRINTER...]   (no names: every printer of the spooler)
// The exit code is 0 when the agent answered every request, else 1.
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent/win32/agent_client.h"
#include "platform/spooler/win32/spooler_seam.h"
#include "contracts/portable/property_codec.h"

int main(int argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) names.push_back(argv[i]);
  if (names.empty()) {
    DWORD needed = 0, count = 0;
    zp::Spooler().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (zp::Spooler().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed,
                                    &needed, &count)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
      for (DWORD i = 0; i < count; ++i) names.push_back(info[i].pPrinterName);
    }
  }
  zp::AgentClient client;
  if (client.Open() < 0) {
    std::printf("agent_printers: no transport end-point\n");
    return 1;
  }
  int result = 0;
  for (const std::string& name : names) {
    uint8_t info[240] = {};
    const zp::AgentReply reply = client.ConnectPrinter(name.c_str(), 0, info);
    if (reply.status == zp::kAgentNoReply) {
      std::printf("%s: the agent did not answer\n", name.c_str());
      result = 1;
    } else if (reply.status != 0) {
      std::printf("%s: agent error %d\n", name.c_str(), reply.status);
    } else {
      std::printf("%s: queue 0x%08x, attributes 0x%08x, ports \"%.199s\", driver \"%.31s\"\n",
                  name.c_str(), zp::LoadLe32(info), zp::LoadLe32(info + 4),
                  reinterpret_cast<const char*>(info + 8),
                  reinterpret_cast<const char*>(info + 208));
    }
  }
  if (names.empty()) std::printf("agent_printers: the spooler has no printers\n");
  return result;
}
