/*
 * Adapts the spooler's level-2 port records to the portable resolver, passing the own computer
 * name for local ports.
 */
#include "base/win32/printer_server.h"

#include <vector>

#include "base/portable/printer_server.h"
#include "base/win32/os_info.h"

namespace zp {

DWORD ResolvePrinterServer(const char* port_list, const PORT_INFO_2A* ports, DWORD count,
                           char* server, DWORD* server_size, char* share, DWORD* share_size) {
  if (server == nullptr || share == nullptr || server_size == nullptr || share_size == nullptr)
    return 0;
  std::vector<PortEntry> entries;
  // reserve and push_back can throw when memory runs out; that is reported as 0, the no-match
  // flags.
  try {
    entries.reserve(count);
    for (DWORD i = 0; ports && i < count; ++i)
      entries.push_back({ports[i].pPortName, ports[i].fPortType, ports[i].pDescription});
  } catch (...) {
    return 0;
  }
  ServerShareBuffers out{server, *server_size, 0, share, *share_size, 0};
  DWORD flags = ResolvePrinterServerFromPorts(port_list, entries.data(), entries.size(),
                                              OwnComputerName(), out);
  // Lengths are written back only on a match; on 0 the sizes passed in stay as they were.
  if (flags != 0) {
    *server_size = static_cast<DWORD>(out.server_length);
    *share_size = static_cast<DWORD>(out.share_length);
  }
  return flags;
}

}  // namespace zp
