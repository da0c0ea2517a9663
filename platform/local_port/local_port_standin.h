// Stand-in for the local-port calls the platform lacks. Used only as a fall-back, after
// the real call failed (the same binaries run on Windows, where the real calls answer).
//
// Device id setting: HKEY_LOCAL_MACHINE "SOFTWARE\Kelvo\Zerapath\Platform\DeviceId", a
// REG_SZ value named after the port without its colon (for example "LPT1") holding the
// printer's IEEE 1284 device id text ("MFG:...;CMD:XKD;MDL:VLP-T80;"). Tests and tools/run
// write it for the simulated printer on the port.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zp {

inline constexpr char kStandInDeviceIdKey[] = "SOFTWARE\\Kelvo\\Zerapath\\Platform\\DeviceId";

// The device id set for the port ("LPT1:" or "LPT1") into out (NUL-terminated, *count
// bytes without the NUL): true; false with ERROR_NOT_SUPPORTED as the last error when no
// id is set.
bool StandInDeviceId(const char* port, char* out, uint32_t size, uint32_t* count);

// Opens the existing port device by its own name ("\\.\LPT1"), read and write, not shared: the
// handle, or INVALID_HANDLE_VALUE with the last error of CreateFile.
HANDLE OpenPortByName(const char* port);

}  // namespace zp
