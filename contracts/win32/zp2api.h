// The public interface of the client API library ZP2api.dll for the programs that load it
// (the manager, the printer list, the status monitor): the monitoring function table that
// ZX_GetMonitoringFunctions fills, the calling conventions, and (through the included
// headers) the records and window messages of contracts/portable/client_records.h and the
// plug-in status record of contracts/portable/plugin_exports.h.
//
// A program binds the one export ZX_GetMonitoringFunctions by name and calls everything
// else through the table. Every function is stdcall except ZX_OutputString and
// ZX_MessageBox, which take a variable argument list and are cdecl.
#pragma once

#include <windows.h>

#include "contracts/portable/client_records.h"
#include "contracts/portable/plugin_exports.h"

namespace zp {

// Slot names are the functions' names (the bare names would meet the platform's macros).
struct ZX_MonitoringFunctions {
  int(WINAPI* ZX_RelayMessage)(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int* handled);
  int(WINAPI* ZX_RequestNotify)(const char* printer, HWND window);
  int(WINAPI* ZX_RequestReadProperty)(const char* printer);
  int(WINAPI* ZX_MakeStringFromWPARAM)(WPARAM* wparam, char* buffer, int* size);
  void(WINAPI* ZX_CancelNotify)(const char* printer, HWND window);
  int(WINAPI* ZX_MakeErrorString)(int code, char* buffer, int length);
  void(__cdecl* ZX_OutputString)(const char* format, ...);
  int(__cdecl* ZX_MessageBox)(HWND window, const char* caption, UINT type, const char* format, ...);
  int(WINAPI* ZX_OSType)();
  int(WINAPI* ZX_EnumPrinters)(DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned);
  int(WINAPI* ZX_GetPrinter)(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
  int(WINAPI* ZX_SetPrinter)(const char* printer, DWORD command);
  int(WINAPI* ZX_GetStatus)(const char* printer, DWORD* status_flags, DWORD* status_code);
  int(WINAPI* ZX_GetJobCount)(const char* printer, DWORD* count);
  int(WINAPI* ZX_EnumPorts)(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                         DWORD* returned);
  int(WINAPI* ZX_SelectPort)(const char* printer, const char* port);
  int(WINAPI* ZX_GetPortName)(const char* printer, char* buffer, DWORD size, DWORD* needed);
  int(WINAPI* ZX_EnumJobs)(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                        DWORD* returned);
  int(WINAPI* ZX_GetJob)(const char* printer, DWORD job_id, DWORD level, BYTE* buffer, DWORD size,
                      DWORD* needed);
  int(WINAPI* ZX_SetJob)(const char* printer, DWORD job_id, DWORD kind, DWORD command, DWORD position);
  int(WINAPI* ZX_GetDefaultPrinter)(char* buffer, DWORD size, DWORD* needed);
  int(WINAPI* ZX_SetDefaultPrinter)(const char* printer);
  int(WINAPI* ZX_FindResourceDll)(const char* printer);
  int(WINAPI* ZX_GetPrinterCategory)(const char* printer);
  int(WINAPI* ZX_GetStatusMessage)(const char* printer, ZX_StatusMessage* record);
  HBITMAP(WINAPI* ZX_GetBitmapData)(const char* printer, int bitmap_id);
  HICON(WINAPI* ZX_GetIconData)(const char* printer, int icon_id);
  HICON(WINAPI* ZX_GetIconDataQNList)(const char* printer, int icon_id);
};
static_assert(sizeof(ZX_MonitoringFunctions) == 28 * sizeof(void*));

// ZX_GetMonitoringFunctions(table): fills the 28 slots; a null table gives -87, else 0.
using ZX_GetMonitoringFunctionsFn = int(WINAPI*)(ZX_MonitoringFunctions* table);
inline constexpr char kGetMonitoringFunctionsExport[] = "ZX_GetMonitoringFunctions";

// The exports outside the table.
using ZX_PropertySupportFn = int(WINAPI*)(const char* printer, DWORD property);
using ZX_FindPaperSizeFn = void(WINAPI*)(const char* printer, DWORD code, char* buffer, int size);
using ZX_KindMailBoxFn = int(WINAPI*)(const char* printer, int memory_kb);

}  // namespace zp
