// Where a printer handle's requests go and the printer text it connects with, derived from
// the printer's spooler record (its name, server, share and port).
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/portable/qnapi_abi.h"

namespace zp {

// The fields of a PRINTER_INFO_2 the derivation reads; any may be null.
struct OpenRequest {
  const char* printer_name;
  const char* server_name;
  const char* share_name;
  const char* port_name;
};

struct OpenTarget {
  int32_t result = 0;                // 0, or -87 for a name that cannot be used
  char server[16] = {};              // the agent's computer
  char text[kPrinterTextSize] = {};  // what the handle connects with
};

// A port list with no backslash, or with a comma: with server and share both set, the
// agent is on the server ("\\server\share"); otherwise on own_computer, with the printer
// name (cut to 209 bytes at a character boundary). Otherwise the port is a UNC path
// "\\host\queue": the agent is on host and the text is the port name. A host that is
// missing or longer than 15 bytes, or a joined text or port name that does not fit, gives
// -87.
OpenTarget DeriveOpenTarget(const OpenRequest& request, const char* own_computer);

}  // namespace zp
