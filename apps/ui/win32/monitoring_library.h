// The client API library as the programs bind it: loaded by full path from the system's
// library folder (never through the search path), its one export ZX_GetMonitoringFunctions
// bound by name and called to fill the monitoring function table. The library stays loaded
// as long as the object lives. Which slots a program needs, and what it shows when the
// binding fails, stay with the program.
#pragma once

#include <windows.h>

#include <string>

#include "contracts/win32/zp2api.h"

namespace zp::ui {

enum class MonitoringBinding {
  kLibraryMissing,  // no such file in the folder, or it does not load
  kNoExport,        // loaded, but without ZX_GetMonitoringFunctions
  kTableRefused,    // the getter answered an error (a negative result)
  kBound,           // the getter filled the table
};

class MonitoringLibrary {
 public:
  MonitoringLibrary() = default;
  ~MonitoringLibrary() { Free(); }
  MonitoringLibrary(const MonitoringLibrary&) = delete;
  MonitoringLibrary& operator=(const MonitoringLibrary&) = delete;

  // Loads file_name from LibraryFolder(nullptr) and binds its table.
  MonitoringBinding Bind(const std::string& file_name);

  // Loads folder + file_name (folder ends in a backslash; an empty folder loads nothing)
  // and binds its table. A module held before is freed first.
  MonitoringBinding Bind(const std::string& folder, const std::string& file_name);

  // The loaded module, null unless the library loaded.
  HMODULE module() const { return module_; }

  // The table as the getter left it (also when it refused); zeroed when the getter was not
  // called.
  const ZX_MonitoringFunctions& table() const { return table_; }

  void Free();

 private:
  HMODULE module_ = nullptr;
  ZX_MonitoringFunctions table_{};
};

}  // namespace zp::ui
