// ZX_GetMonitoringFunctions, the one export the programs bind.
#include <windows.h>

#include "contracts/portable/client_records.h"
#include "zp2api/win32/zx_exports.h"

using namespace zp;

extern "C" {

// Copies the addresses of the ZX_ functions into the caller's table by aggregate initialization,
// so the order of names here must match the field order of ZX_MonitoringFunctions; returns 0 once
// the table is filled.
int WINAPI ZX_GetMonitoringFunctions(ZX_MonitoringFunctions* table) {
  // A null table gets kZxBadArgument and nothing is written.
  if (table == nullptr) return kZxBadArgument;
  *table = ZX_MonitoringFunctions{
      ZX_RelayMessage,    ZX_RequestNotify,      ZX_RequestReadProperty, ZX_MakeStringFromWPARAM,
      ZX_CancelNotify,    ZX_MakeErrorString,    ZX_OutputString,        ZX_MessageBox,
      ZX_OSType,          ZX_EnumPrinters,       ZX_GetPrinter,          ZX_SetPrinter,
      ZX_GetStatus,       ZX_GetJobCount,        ZX_EnumPorts,           ZX_SelectPort,
      ZX_GetPortName,     ZX_EnumJobs,           ZX_GetJob,              ZX_SetJob,
      ZX_GetDefaultPrinter, ZX_SetDefaultPrinter, ZX_FindResourceDll,    ZX_GetPrinterCategory,
      ZX_GetStatusMessage, ZX_GetBitmapData,     ZX_GetIconData,         ZX_GetIconDataQNList};
  return 0;
}

}  // extern "C"
