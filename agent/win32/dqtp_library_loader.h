// The control-protocol library in the agent: dqtpapi.dll loaded by full path from the
// device library folder (device_libraries.h), its entry points bound by name into the
// table the devices call (agent/portable/dqtp_library.h), its manager thread started; and
// the registration of the "DQTP" device kind on top of it.
#pragma once

#include <windows.h>

#include "agent/portable/device_registry.h"
#include "agent/portable/dqtp_library.h"

namespace zp {

inline constexpr char kDqtpLibraryFile[] = "dqtpapi.dll";

// Loads the library, binds the 26 entries (and DQTP_FreeMemory when present) and calls
// DQTP_Initialize. 0; the negated loader error when the library cannot be loaded; the
// loader's error (positive) when an entry is missing; the library's result when it does
// not start. On failure nothing stays loaded.
int32_t LoadDqtpLibrary(const char* file, DqtpLibrary* library, HMODULE* module);
// Stops the library's manager thread and frees it.
void UnloadDqtpLibrary(DqtpLibrary* library, HMODULE module);

// Loads the agent's library once and registers "DQTP" with the factory when it loaded; a
// missing library leaves the kind unregistered. Agent window thread.
void RegisterDqtpDeviceKind(DeviceFactory& factory);

}  // namespace zp
