/*
 * Loads the client API library by name and has its exported getter fill the monitoring table.
 * Binding succeeds only when every function the monitor calls is set; the module is freed when the
 * object is destroyed.
 */
#include "apps/qnstmon/win32/monitoring_library.h"

namespace zp::qnstmon {

MonitoringLibrary::~MonitoringLibrary() {
  if (module_) FreeLibrary(module_);
}

bool MonitoringLibrary::Bind(const std::string& file_name, ZX_MonitoringFunctions* table) {
  module_ = LoadLibraryA(file_name.c_str());
  if (!module_) return false;
  auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
      GetProcAddress(module_, kGetMonitoringFunctionsExport));
  // A missing export or a nonzero return from the getter fails the bind. The module stays loaded
  // until the destructor frees it.
  if (!get || get(table) != 0) return false;
  return table->ZX_RequestNotify && table->ZX_CancelNotify && table->ZX_MakeStringFromWPARAM &&
         table->ZX_GetPrinter && table->ZX_GetStatus && table->ZX_EnumPorts && table->ZX_SelectPort &&
         table->ZX_EnumJobs && table->ZX_GetJob && table->ZX_SetJob && table->ZX_FindResourceDll &&
         table->ZX_GetPrinterCategory && table->ZX_GetStatusMessage && table->ZX_GetBitmapData &&
         table->ZX_GetIconData;
}

}  // namespace zp::qnstmon
