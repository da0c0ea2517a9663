// Declarations of the library's ZX_ exports, for the monitoring function table and the
// library's own calls between them. Programs use contracts/win32/zp2api.h and the table instead.
#pragma once

#include <windows.h>

#include "contracts/win32/zp2api.h"

extern "C" {
int WINAPI ZX_GetMonitoringFunctions(zp::ZX_MonitoringFunctions* table);
// The handled flag comes back through a pointer, separate from the int that the function returns.
int WINAPI ZX_RelayMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int* handled);
int WINAPI ZX_RequestNotify(const char* printer, HWND window);
int WINAPI ZX_RequestReadProperty(const char* printer);
// This takes size by pointer, unlike ZX_MakeErrorString which takes its buffer length by value, so
// the function can both read and write it.
int WINAPI ZX_MakeStringFromWPARAM(WPARAM* wparam, char* buffer, int* size);
void WINAPI ZX_CancelNotify(const char* printer, HWND window);
int WINAPI ZX_MakeErrorString(int code, char* buffer, int length);
// These two exports are __cdecl rather than WINAPI because they take variable arguments, and a
// variadic function needs the caller to clean the stack, which stdcall cannot do; any function
// pointer to them must carry the __cdecl type.
void __cdecl ZX_OutputString(const char* format, ...);
int __cdecl ZX_MessageBox(HWND window, const char* caption, UINT type, const char* format, ...);
int WINAPI ZX_OSType();
// The level, buffer, size, needed and returned parameters take the same shape as the Win32
// spooler's EnumPrinters; ZX_EnumPorts and ZX_EnumJobs repeat that pattern, and the Get calls drop
// only returned.
int WINAPI ZX_EnumPrinters(DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned);
int WINAPI ZX_GetPrinter(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
int WINAPI ZX_SetPrinter(const char* printer, DWORD command);
int WINAPI ZX_GetStatus(const char* printer, DWORD* status_flags, DWORD* status_code);
int WINAPI ZX_GetJobCount(const char* printer, DWORD* count);
int WINAPI ZX_EnumPorts(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                        DWORD* returned);
int WINAPI ZX_SelectPort(const char* printer, const char* port);
int WINAPI ZX_GetPortName(const char* printer, char* buffer, DWORD size, DWORD* needed);
int WINAPI ZX_EnumJobs(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                       DWORD* returned);
int WINAPI ZX_GetJob(const char* printer, DWORD job_id, DWORD level, BYTE* buffer, DWORD size,
                     DWORD* needed);
int WINAPI ZX_SetJob(const char* printer, DWORD job_id, DWORD kind, DWORD command, DWORD position);
int WINAPI ZX_GetDefaultPrinter(char* buffer, DWORD size, DWORD* needed);
int WINAPI ZX_SetDefaultPrinter(const char* printer);
int WINAPI ZX_FindResourceDll(const char* printer);
int WINAPI ZX_GetPrinterCategory(const char* printer);
// ZX_StatusMessage is named without the zp:: qualifier that the monitoring table type uses, so the
// included header must make it visible at global scope.
int WINAPI ZX_GetStatusMessage(const char* printer, ZX_StatusMessage* record);
HBITMAP WINAPI ZX_GetBitmapData(const char* printer, int bitmap_id);
HICON WINAPI ZX_GetIconData(const char* printer, int icon_id);
HICON WINAPI ZX_GetIconDataQNList(const char* printer, int icon_id);
int WINAPI ZX_PropertySupport(const char* printer, DWORD property);
void WINAPI ZX_FindPaperSize(const char* printer, DWORD code, char* buffer, int size);
int WINAPI ZX_KindMailBox(const char* printer, int memory_kb);
}
