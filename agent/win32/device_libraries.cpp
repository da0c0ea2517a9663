/*
 * Forwards the device-library folder lookup and library loading to the shared library-folder
 * helpers, passing null.
 */
#include "agent/win32/device_libraries.h"

#include "base/win32/library_folder.h"

namespace zp {

std::string DeviceLibraryFolder() { return LibraryFolder(nullptr); }

HMODULE LoadDeviceLibrary(const char* file) { return LoadFromLibraryFolder(nullptr, file); }

}  // namespace zp
