// The one road to the spooler for every deliverable: a table of the spooler functions the
// system calls, with the spooler's own signatures.
//
// By default the table holds the Windows spooler's functions. When the machine-wide value
// HKEY_LOCAL_MACHINE "SOFTWARE\Kelvo\Zerapath" "SpoolerLibrary" names a library by its full
// path, every process binds that library's exports of the same names instead (the stand-in
// spooler of the test machines); a service sees the value as well as a user's programs.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <cstdint>
#include <vector>

namespace zp {

struct SpoolerFunctions {
  decltype(&::OpenPrinterA) OpenPrinterA;
  decltype(&::ClosePrinter) ClosePrinter;
  decltype(&::GetPrinterA) GetPrinterA;
  decltype(&::SetPrinterA) SetPrinterA;
  decltype(&::EnumPrintersA) EnumPrintersA;
  decltype(&::EnumPortsA) EnumPortsA;
  decltype(&::EnumJobsA) EnumJobsA;
  decltype(&::GetJobA) GetJobA;
  decltype(&::SetJobA) SetJobA;
  decltype(&::GetPrinterDriverA) GetPrinterDriverA;
  decltype(&::PrinterProperties) PrinterProperties;
};

extern const char kSpoolerLibraryKey[];    // "SOFTWARE\Kelvo\Zerapath" under HKLM
extern const char kSpoolerLibraryValue[];  // "SpoolerLibrary"

// The process's table, bound on the first call from the registry value.
const SpoolerFunctions& Spooler();

// Binds a table: library null or empty gives the Windows spooler; otherwise the library at
// that full path is loaded and its exports are bound. Returns 0 or the Win32 error (a name
// that is not an absolute path, base/portable/path_form.h: ERROR_INVALID_NAME; a missing
// library or export: the loader's error); on an error every function of the table fails
// with that error.
DWORD BindSpoolerFunctions(const char* library, SpoolerFunctions* table);

// The spooler's two-call pattern: call(data, size, &needed, &count) is asked for the size
// first, then into buffer (zero-filled, retried while the size grows). 0 with count
// records in buffer, or -(error) with count 0.
template <typename Call>
int32_t ReadSpoolerRecords(Call call, std::vector<BYTE>* buffer, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  if (call(nullptr, 0, &needed, count)) return 0;
  DWORD error = GetLastError();
  for (int tries = 0; tries < 4 && error == ERROR_INSUFFICIENT_BUFFER; ++tries) {
    buffer->assign(needed ? needed : 1, 0);
    if (call(buffer->data(), static_cast<DWORD>(buffer->size()), &needed, count)) return 0;
    error = GetLastError();
  }
  *count = 0;
  return -static_cast<int32_t>(error);
}

}  // namespace zp
