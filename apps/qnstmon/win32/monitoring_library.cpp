#include "apps/qnstmon/win32/monitoring_library.h"

namespace zp::qnstmon {

MonitoringLibrary::~MonitoringLibrary() {
  if (module_) FreeLibrary(module_);
}

bool MonitoringLibrary::Bind(const std::string& file_name, ZX_MonitoringFunctions* table) {
  module_ = LoadLibraryA(file_name.c_str());
  if (!module_) return false;
  auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
      GetProcAddress(module_, "ZX_GetMonitoringFunctions"));
  if (!get || get(table) != 0) return false;
  return table->request_notify && table->cancel_notify && table->make_string_from_wparam &&
         table->get_printer && table->get_status && table->enum_ports && table->select_port &&
         table->enum_jobs && table->get_job && table->set_job && table->find_resource_dll &&
         table->get_printer_category && table->get_status_message && table->get_bitmap_data &&
         table->get_icon_data;
}

}  // namespace zp::qnstmon
