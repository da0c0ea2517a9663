/*
 * Reads the spooler's printers and ports through the Spooler() seam and turns level-2 records into
 * EnumeratedPrinter and SpoolerPort values. Each read hands ReadSpoolerRecords a lambda that makes
 * one spooler call into a given buffer and reports the bytes needed and the records returned. A
 * negative result from it is passed straight back. Null strings become empty, and records without
 * a name are skipped.
 */
#include "zp2api/win32/win32_spooler_access.h"

#include <windows.h>
#include <winspool.h>

#include "platform/spooler/win32/spooler_seam.h"

namespace zp {
namespace {

// Null string fields become empty strings, so callers never see a null.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

EnumeratedPrinter FromInfo(const PRINTER_INFO_2A& info) {
  EnumeratedPrinter p;
  p.name = Text(info.pPrinterName);
  p.server = Text(info.pServerName);
  p.share = Text(info.pShareName);
  p.ports = Text(info.pPortName);
  p.driver = Text(info.pDriverName);
  p.attributes = info.Attributes;
  p.status = info.Status;
  p.job_count = info.cJobs;
  return p;
}

}  // namespace

int Win32SpoolerAccess::EnumeratePrinters(std::vector<EnumeratedPrinter>* printers) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  int result = ReadSpoolerRecords(
      [](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return Spooler().EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2,
                                       data, size, needed, returned) != FALSE;
      },
      &buffer, &count);
  if (result < 0) return result;
  // The buffer holds count records whose string pointers point back into the same buffer, so every
  // string is copied out before the buffer goes.
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pPrinterName != nullptr) printers->push_back(FromInfo(info[i]));
  return 0;
}

int Win32SpoolerAccess::EnumeratePorts(std::vector<SpoolerPort>* ports) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  int result = ReadSpoolerRecords(
      [](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return Spooler().EnumPortsA(nullptr, 2, data, size, needed, returned) != FALSE;
      },
      &buffer, &count);
  if (result < 0) return result;
  const auto* info = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pPortName != nullptr)
      ports->push_back({info[i].pPortName, info[i].fPortType, Text(info[i].pDescription)});
  return 0;
}

int Win32SpoolerAccess::ReadPrinter(const std::string& name, EnumeratedPrinter* printer) {
  HANDLE queue = nullptr;
  // A queue that cannot be opened returns the negated system error.
  if (!Spooler().OpenPrinterA(const_cast<char*>(name.c_str()), &queue, nullptr))
    return -static_cast<int>(GetLastError());
  std::vector<BYTE> buffer;
  DWORD count = 0;
  int result = ReadSpoolerRecords(
      [queue](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        *returned = 1;
        return Spooler().GetPrinterA(queue, 2, data, size, needed) != FALSE;
      },
      &buffer, &count);
  // The queue is closed before the result is checked, so it is closed on every path after a
  // successful open.
  Spooler().ClosePrinter(queue);
  if (result < 0) return result;
  // A buffer too short to hold one record is refused, not read past.
  if (buffer.size() < sizeof(PRINTER_INFO_2A)) return -ERROR_INVALID_DATA;
  *printer = FromInfo(*reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data()));
  return 0;
}

}  // namespace zp
