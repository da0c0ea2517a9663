// Loading the MIB definition modules: every "*.oim" file of the module folder, loaded by
// its full path, asked for its table through its export "RyGetMIBInfo". The folder is the
// "Path" value of the manager program's App Paths key, else the folder of this library.
#pragma once

#include <windows.h>

#include <vector>

#include "mib/portable/module_registry.h"

namespace zp {

class ModuleLoader {
 public:
  // Loads the modules into registry; returns the number of files found when every one
  // loaded, else 0. Files that do not load, lack the export or hold an unusable table
  // are passed over.
  size_t Load(HMODULE library, ModuleRegistry& registry);
  // Frees every loaded module (the registry is cleared first by the caller).
  void Unload();

 private:
  std::vector<HMODULE> modules_;
};

inline constexpr size_t kMaxModules = 255;

}  // namespace zp
