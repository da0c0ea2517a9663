/*
 * Loads the monitoring library by full path and asks its exported getter to fill table_; Free
 * clears the table before unloading, so no slot outlives the module.
 */
#include "apps/ui/win32/monitoring_library.h"

#include "base/win32/library_folder.h"

namespace zp::ui {

MonitoringBinding MonitoringLibrary::Bind(const std::string& file_name) {
  return Bind(LibraryFolder(nullptr), file_name);
}

MonitoringBinding MonitoringLibrary::Bind(const std::string& folder,
                                          const std::string& file_name) {
  Free();
  // Without a folder the bare name would go through the search path.
  if (folder.empty()) return MonitoringBinding::kLibraryMissing;
  module_ = LoadLibraryA((folder + file_name).c_str());
  if (!module_) return MonitoringBinding::kLibraryMissing;
  auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, kGetMonitoringFunctionsExport)));
  if (!get) return MonitoringBinding::kNoExport;
  // A negative result is a refusal; the module stays loaded and the table keeps what the getter
  // wrote.
  return get(&table_) < 0 ? MonitoringBinding::kTableRefused : MonitoringBinding::kBound;
}

void MonitoringLibrary::Free() {
  table_ = ZX_MonitoringFunctions{};
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

}  // namespace zp::ui
