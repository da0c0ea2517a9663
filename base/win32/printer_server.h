// ResolvePrinterServer over the spooler's own port records.
#pragma once

#include <windows.h>
#include <winspool.h>

namespace zp {

// port_list: a printer's comma-separated port names; ports: the spooler's ports (level 2).
// *server_size and *share_size give the buffers' sizes and receive the lengths stored.
// Returns printer attribute flags: 0x10 network, 0x40 local, 0 when no port matched.
DWORD ResolvePrinterServer(const char* port_list, const PORT_INFO_2A* ports, DWORD count,
                           char* server, DWORD* server_size, char* share, DWORD* share_size);

}  // namespace zp
