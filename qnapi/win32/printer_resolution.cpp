/*
 * Turns a spooler printer name into the record an agent open needs. It opens the printer in the
 * spooler, reads its level-2 record and the level-2 port list with the two-call pattern, and
 * rewrites the record's server, share and attributes before passing them to OpenPrinter2. Both
 * blocks and the spooler handle are released on every path.
 */
#include "qnapi/win32/printer_resolution.h"

#include <windows.h>
#include <winspool.h>

#include "base/win32/os_info.h"
#include "base/win32/printer_server.h"
#include "platform/spooler/win32/spooler_seam.h"

namespace zp {

namespace {

// A failure that left no error code still yields -ERROR_INVALID_FUNCTION, so a failed call never
// reports 0.
int32_t LastError() {
  const DWORD error = GetLastError();
  return error ? -static_cast<int32_t>(error) : -ERROR_INVALID_FUNCTION;
}

// The two-call read of the spooler: sizing call, LocalAlloc, second call. The block or
// null with *result set.
template <class Read>
void* ReadInTwoCalls(Read&& read, int32_t* result) {
  DWORD needed = 0;
  const BOOL empty = read(nullptr, 0, &needed);
  // A failed sizing call that names no size is a real failure, not an undersized buffer.
  if (needed == 0 && !empty) {
    *result = LastError();
    return nullptr;
  }
  // A successful read with nothing to return still gets a zeroed one-byte block, so a non-null
  // result always means success.
  if (needed == 0) needed = 1;  // nothing to read: an empty block
  void* block = LocalAlloc(LPTR, needed);
  if (!block) {
    *result = -ERROR_OUTOFMEMORY;
    return nullptr;
  }
  if (!read(static_cast<BYTE*>(block), needed, &needed)) {
    *result = LastError();
    LocalFree(block);
    return nullptr;
  }
  return block;
}

}  // namespace

int32_t OpenSpoolerPrinter(AgentAccess& access, const char* name, QNHandle* out) {
  if (!out) return -6;
  *out = nullptr;
  const SpoolerFunctions& spooler = Spooler();
  HANDLE printer = nullptr;
  if (!spooler.OpenPrinterA(const_cast<char*>(name), &printer, nullptr)) return LastError();
  int32_t result = 0;
  auto* info = static_cast<PRINTER_INFO_2A*>(ReadInTwoCalls(
      [&](BYTE* buffer, DWORD size, DWORD* needed) {
        return spooler.GetPrinterA(printer, 2, buffer, size, needed);
      },
      &result));
  DWORD port_count = 0;
  // Ports are read only after the record was read, so result keeps the first failure.
  auto* ports = info ? static_cast<PORT_INFO_2A*>(ReadInTwoCalls(
                           [&](BYTE* buffer, DWORD size, DWORD* needed) {
                             return spooler.EnumPortsA(nullptr, 2, buffer, size, needed,
                                                       &port_count);
                           },
                           &result))
                     : nullptr;
  if (info && ports) {
    char server[16] = {};
    char share[80] = {};
    if ((info->Attributes & PRINTER_ATTRIBUTE_NETWORK) && GetOSType() != 1) {
      if (!info->pShareName) info->pShareName = share;
      if (info->pServerName) {
        const char* host = info->pServerName;
        while (*host == '\\' && host - info->pServerName < 2) ++host;
        info->pServerName = const_cast<char*>(host);
      } else {
        info->pServerName = const_cast<char*>(OwnComputerName());
      }
    } else {
      info->Attributes &= ~(PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_LOCAL);
      DWORD server_size = sizeof(server);
      DWORD share_size = sizeof(share);
      const DWORD flags = ResolvePrinterServer(info->pPortName, ports, port_count, server,
                                               &server_size, share, &share_size);
      info->Attributes |= flags;
      const bool local = flags == PRINTER_ATTRIBUTE_LOCAL;
      // Worked cases: a local, shared printer with a share name keeps it; a local printer that is
      // not shared gets ""; a printer that is not local gets the share resolved from its port.
      if (!local || !(info->Attributes & PRINTER_ATTRIBUTE_SHARED) || !info->pShareName)
        info->pShareName = local ? const_cast<char*>("") : share;
      info->pServerName = server;
    }
    // The record may point into the server and share stack buffers, so the open has to happen
    // inside this block.
    const OpenRequest request{info->pPrinterName, info->pServerName, info->pShareName,
                              info->pPortName};
    result = access.OpenPrinter2(0, request, out);
  }
  if (ports) LocalFree(ports);
  if (info) LocalFree(info);
  spooler.ClosePrinter(printer);
  return result;
}

}  // namespace zp
