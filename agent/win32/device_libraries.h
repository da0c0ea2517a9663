// Where the agent loads its device libraries from: always by full path, from the folder in
// the manager program's App Paths value "Path", else from the agent's own folder; never
// through the system's search path. A library that cannot be loaded leaves its device kind
// unregistered, and the agent runs without it.
#pragma once

#include <windows.h>

#include <string>

namespace zp {

// The folder, ending in a backslash.
std::string DeviceLibraryFolder();
// LoadLibrary of folder + file; null (with the loader's last error) when it cannot be
// loaded. file must be a bare file name.
HMODULE LoadDeviceLibrary(const char* file);

}  // namespace zp
