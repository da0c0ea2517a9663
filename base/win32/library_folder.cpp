/*
 * Finds the folder to load libraries from and loads them only by full path. LibraryFolder prefers
 * an absolute registry Path value and falls back to ModuleFolder. The two loaders check the file
 * name's form first, then build and length-check the full path.
 */
#include "base/win32/library_folder.h"

#include <cstring>

#include "base/portable/path_form.h"
#include "base/win32/registry_values.h"

namespace zp {

std::string ModuleFolder(HMODULE module) {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  // GetModuleFileNameA returns MAX_PATH when the path was cut, so a partial folder gives the empty
  // result instead.
  if (n == 0 || n >= MAX_PATH) return std::string();
  std::string out(path, n);
  const size_t slash = out.find_last_of('\\');
  if (slash == std::string::npos) return std::string();
  out.resize(slash + 1);
  return out;
}

std::string LibraryFolder(HMODULE module) {
  char folder[MAX_PATH + 1] = {};
  DWORD type = 0, size = MAX_PATH;
  if (ReadRegistryValue(HKEY_LOCAL_MACHINE, kManagerAppPathKey, "Path", &type, folder, &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    folder[0] = '\0';
  // A registry string need not end in a NUL. size is the byte count returned, capped at MAX_PATH
  // so the index stays inside folder.
  folder[size < MAX_PATH ? size : MAX_PATH] = '\0';
  std::string out = folder;
  // An empty or relative value falls back to the module's folder.
  if (ClassifyPath(out.c_str()) != PathForm::kAbsolute) return ModuleFolder(module);
  if (out.back() != '\\') out += '\\';
  return out;
}

HMODULE LoadFromLibraryFolder(HMODULE module, const char* file) {
  if (ClassifyPath(file) != PathForm::kPlainName) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // Without a folder the bare name would go through the system's search path.
  const std::string folder = LibraryFolder(module);
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  const std::string path = folder + file;
  if (path.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return LoadLibraryA(path.c_str());
}

HMODULE LoadFromLibraryFolderOrPath(HMODULE module, const char* file) {
  if (ClassifyPath(file) != PathForm::kAbsolute) return LoadFromLibraryFolder(module, file);
  if (std::strlen(file) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return LoadLibraryA(file);
}

}  // namespace zp
