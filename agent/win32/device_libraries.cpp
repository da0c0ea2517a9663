#include "agent/win32/device_libraries.h"

#include <cstring>

#include "agent/win32/agent_settings.h"

namespace zp {

std::string DeviceLibraryFolder() {
  char folder[MAX_PATH + 1] = {};
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kManagerAppPathKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD type = 0, size = MAX_PATH;
    const LONG result =
        RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) folder[0] = '\0';
  }
  std::string out = folder;
  // Only an absolute folder ("X:\..." or "\\server\..."): a relative one would depend on the
  // current directory.
  const bool absolute = (out.size() >= 3 && out[1] == ':' && out[2] == '\\') ||
                        (out.size() >= 2 && out[0] == '\\' && out[1] == '\\');
  if (!absolute) {
    char module[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
    out.assign(module, n);
    out.resize(out.find_last_of('\\') + 1);
    return out;
  }
  if (out.back() != '\\') out += '\\';
  return out;
}

HMODULE LoadDeviceLibrary(const char* file) {
  if (!file || !*file || std::strpbrk(file, "\\/:")) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  const std::string path = DeviceLibraryFolder() + file;
  if (path.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return LoadLibraryA(path.c_str());
}

}  // namespace zp
