#include "mib/win32/module_loader.h"

#include <string>

#include "transport/win32/registry_values.h"

namespace zp {

namespace {

using RyGetMIBInfoFunction = const MibModuleTable*(WINAPI*)();

std::string ModuleFolder(HMODULE library) {
  char path[MAX_PATH + 1] = {};
  DWORD type = 0, size = MAX_PATH;
  std::string folder;
  if (ReadRegistryValue(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path", &type, path, &size) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 1) {
    path[size < MAX_PATH ? size : MAX_PATH] = 0;
    folder = path;
  } else {
    DWORD n = GetModuleFileNameA(library, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    folder.assign(path, n);
    size_t slash = folder.find_last_of('\\');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  }
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace

size_t ModuleLoader::Load(HMODULE library, ModuleRegistry& registry) {
  std::string folder = ModuleFolder(library);
  if (folder.empty()) return 0;  // never a relative name: that would search the path
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*.oim").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  size_t files = 0;
  bool all = true;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    ++files;
    HMODULE module = modules_.size() < kMaxModules
                         ? LoadLibraryA((folder + found.cFileName).c_str())
                         : nullptr;
    if (!module) {
      all = false;
      continue;
    }
    auto info = reinterpret_cast<RyGetMIBInfoFunction>(GetProcAddress(module, "RyGetMIBInfo"));
    const MibModuleTable* table = info ? info() : nullptr;
    if (!table || !registry.Add(table)) {
      FreeLibrary(module);
      all = false;
      continue;
    }
    modules_.push_back(module);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return all ? files : 0;
}

void ModuleLoader::Unload() {
  while (!modules_.empty()) {
    FreeLibrary(modules_.back());
    modules_.pop_back();
  }
}

}  // namespace zp
