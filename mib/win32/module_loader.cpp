/*
 * Finds the definition modules in the library's folder and loads each one. It gets each module's
 * table from the RyGetMIBInfo export and adds that table to the registry. The handles of modules
 * that stay are kept so that Unload can free them.
 */
#include "mib/win32/module_loader.h"

#include <string>

#include "base/win32/library_folder.h"

namespace zp {

namespace {

using RyGetMIBInfoFunction = const MibModuleTable*(WINAPI*)();

}  // namespace

size_t ModuleLoader::Load(HMODULE library, ModuleRegistry& registry) {
  std::string folder = LibraryFolder(library);
  if (folder.empty()) return 0;  // never a relative name: that would search the path
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*.oim").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  size_t files = 0;
  bool all = true;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    ++files;
    // Once kMaxModules modules are held, further files count as failures without being loaded.
    HMODULE module = modules_.size() < kMaxModules
                         ? LoadLibraryA((folder + found.cFileName).c_str())
                         : nullptr;
    if (!module) {
      all = false;
      continue;
    }
    auto info = reinterpret_cast<RyGetMIBInfoFunction>(GetProcAddress(module, "RyGetMIBInfo"));
    const MibModuleTable* table = info ? info() : nullptr;
    // A module whose table is missing or refused by the registry is freed at once, so only modules
    // with a registered table stay loaded.
    if (!table || !registry.Add(table)) {
      FreeLibrary(module);
      all = false;
      continue;
    }
    modules_.push_back(module);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  // For example, with three files of which one fails, the result is 0 even though two tables were
  // registered.
  return all ? files : 0;
}

void ModuleLoader::Unload() {
  // Modules are freed newest first.
  while (!modules_.empty()) {
    FreeLibrary(modules_.back());
    modules_.pop_back();
  }
}

}  // namespace zp
