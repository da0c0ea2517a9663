#include "agent/win32/device_libraries.h"

#include <cstring>

#include "base/win32/library_folder.h"

namespace zp {

std::string DeviceLibraryFolder() { return LibraryFolder(nullptr); }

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
