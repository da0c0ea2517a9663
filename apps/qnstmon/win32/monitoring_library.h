// Binding the client API library: loads it by name (normal search order), binds
// ZX_GetMonitoringFunctions and lets it fill the table. The library stays loaded as long
// as the object lives.
#pragma once

#include <windows.h>

#include <string>

#include "contracts/win32/zp2api.h"

namespace zp::qnstmon {

class MonitoringLibrary {
 public:
  MonitoringLibrary() = default;
  ~MonitoringLibrary();
  MonitoringLibrary(const MonitoringLibrary&) = delete;
  MonitoringLibrary& operator=(const MonitoringLibrary&) = delete;

  // False when the library does not load, lacks the export, or the getter fails or leaves
  // a slot the monitor calls empty.
  bool Bind(const std::string& file_name, ZX_MonitoringFunctions* table);

 private:
  HMODULE module_ = nullptr;
};

}  // namespace zp::qnstmon
