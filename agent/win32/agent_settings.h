// The agent's registry settings (REG_DWORD values under HKLM SOFTWARE\Kelvo\Zerapath\QNAgnt)
// and the names of its other registry keys.
#pragma once

#include <cstdint>

namespace zp {

extern const char kAgentSettingsKey[];  // "SOFTWARE\Kelvo\Zerapath\QNAgnt"
extern const char kAgentDriversKey[];   // "SOFTWARE\Kelvo\Zerapath\Drivers\"
extern const char kAgentMonitorsKey[];  // "SOFTWARE\Kelvo\Zerapath\Monitors\"
extern const char kLprPortsKey[];       // the LPR monitor's Ports key, with a final backslash

// The value, or the default when the key cannot be opened or the value is not 4 bytes.
uint32_t ReadAgentSetting(const char* name, uint32_t default_value);

}  // namespace zp
