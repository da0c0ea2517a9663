// A client program for the client API tests: loads ZP2api.dll by full path, binds
// ZX_GetMonitoringFunctions and reads printer PRINTER through the table, one line per call:
//   zx_client_probe PRINTER WINDOW   (WINDOW: a window handle in hex to register)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "contracts/win32/zp2api.h"
#include "tests/support/win32/test_processes.h"

using namespace zp;

// Loads ZP2api.dll by full path, binds its monitoring table and calls it for one printer, printing
// one line per call with the result code so that a parent test can compare the output text. Exit
// codes 2, 3 and 4 mean too few arguments, a library that did not load, and a table that could not
// be had. Each list call is made twice: first with no buffer to learn the size, then with a buffer
// of that size.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* printer = argv[1];
  // The window handle arrives as hex text; text that does not parse gives a null handle.
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 16)));
  HMODULE library = LoadLibraryA(test::ProgramPath("ZP2api.dll").c_str());
  if (library == nullptr) return 3;
  auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
      reinterpret_cast<void*>(GetProcAddress(library, kGetMonitoringFunctionsExport)));
  ZX_MonitoringFunctions table{};
  if (get == nullptr || get(&table) != 0) return 4;
  // Shows what the getter returns when it is given a null table.
  std::printf("table-null %d\n", get(nullptr));

  DWORD needed = 0, returned = 0;
  // A null buffer of size 0 only asks for the size needed; the result is printed but only whether
  // needed is nonzero.
  int result = table.ZX_EnumPrinters(2, nullptr, 0, &needed, &returned);
  std::printf("size %d %s\n", result, needed > 0 ? "some" : "none");
  std::vector<BYTE> buffer(needed);
  result = table.ZX_EnumPrinters(2, buffer.data(), needed, &needed, &returned);
  std::printf("printers %d %lu\n", result, returned);
  for (DWORD i = 0; i < returned && result == 0; ++i) {
    ZX_PRINTER_INFO_2 info;
    // Entries are copied out of the byte buffer at i times the entry size, so nothing depends on
    // the buffer's alignment.
    memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    std::printf("printer %s|%s|%s|%s|%s|%lu|%lu|%s\n", info.printer_name, info.driver_name,
                info.display_name, info.server_name, info.selected_port,
                static_cast<unsigned long>(info.status_code),
                static_cast<unsigned long>(info.spooler_job_count), info.monitor_command);
  }
  DWORD flags = 0, code = 0;
  result = table.ZX_GetStatus(printer, &flags, &code);
  std::printf("status %d %lx %lu\n", result, flags, code);
  result = table.ZX_EnumJobs(printer, 1, nullptr, 0, &needed, &returned);
  std::vector<BYTE> jobs(needed);
  result = table.ZX_EnumJobs(printer, 1, jobs.data(), needed, &needed, &returned);
  ZX_JOB_INFO_1 job{};
  if (returned > 0) memcpy(&job, jobs.data(), sizeof job);
  std::printf("jobs %d %lu %lu %s\n", result, returned, static_cast<unsigned long>(job.job_id),
              job.document);
  // Room for four 32-byte port entries; the second one starts at byte 32 and is printed only when
  // more than one was returned.
  BYTE ports[4 * 32];
  result = table.ZX_EnumPorts(printer, 1, ports, sizeof ports, &needed, &returned);
  std::printf("ports %d %lu %s\n", result, returned, returned > 1 ? reinterpret_cast<char*>(ports + 32) : "");
  std::string upper = printer;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // Looks up the upper-cased name, to show whether printer names match regardless of case.
  std::printf("other-case %d\n", table.ZX_GetPrinter(upper.c_str(), 1, nullptr, 0, &needed));
  std::printf("notify %d\n", table.ZX_RequestNotify(printer, window));
  std::fflush(stdout);
  return 0;
}
