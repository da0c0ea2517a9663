// Where a printer's agent runs: the server and share named by a printer's port list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

// Printer attribute bits the resolution returns.
inline constexpr uint32_t kPrinterAttributeNetwork = 0x10;
inline constexpr uint32_t kPrinterAttributeLocal = 0x40;

// Port type bits of a spooler port.
inline constexpr uint32_t kPortTypeRedirected = 0x4;
inline constexpr uint32_t kPortTypeNetAttached = 0x8;

// One spooler port as the resolution needs it (from PORT_INFO_2).
struct PortEntry {
  const char* name;
  uint32_t type;
  const char* description;  // may be nullptr
};

// Output buffers. On entry the sizes are the buffers' sizes (NUL included); where a server
// and share are stored, the lengths receive their lengths.
struct ServerShareBuffers {
  char* server;
  size_t server_size;
  size_t server_length;
  char* share;
  size_t share_size;
  size_t share_length;
};

// Splits a UNC name "\\server\share" (text[0..length)). The server runs to the first
// backslash after the leading two that is not the trail byte of a double-byte character;
// the share is the rest. False when text is not of that form or the server is empty.
bool SplitUncName(const char* text, size_t length, const char** server, size_t* server_length,
                  const char** share, size_t* share_length);

// Resolves the server and share of a printer from its comma-separated port list.
// UNC names in the list set the network flag with their server and share (a later one
// replaces an earlier one); the first other name that is a known port decides at once:
// a redirected or network-attached port whose description is a UNC name gives that name's
// server and share, any other port is local (own computer name, empty share, flag 0x40).
// Names too long for their buffers are not stored and leave the flags as they were.
uint32_t ResolvePrinterServerFromPorts(const char* port_list, const PortEntry* ports, size_t count,
                                       const char* own_computer_name, ServerShareBuffers& out);

}  // namespace zp
