// The agent's registry settings (REG_DWORD values under HKLM SOFTWARE\Kelvo\Zerapath\QNAgnt),
// the names of its other registry keys, and the reading of a driver's key.
#pragma once

#include <cstdint>
#include <string>

namespace zp {

extern const char kAgentSettingsKey[];  // "SOFTWARE\Kelvo\Zerapath\QNAgnt"
extern const char kAgentDriversKey[];   // "SOFTWARE\Kelvo\Zerapath\Drivers\"
extern const char kAgentMonitorsKey[];  // "SOFTWARE\Kelvo\Zerapath\Monitors\"
extern const char kLprPortsKey[];       // the LPR monitor's Ports key, with a final backslash

// The value, or the default when the key cannot be opened or the value is not 4 bytes.
uint32_t ReadAgentSetting(const char* name, uint32_t default_value);

// The driver's key under kAgentDriversKey: true with its "Model" when that is a text of at
// most kMaxDriverModelLength bytes (else false and an empty model); its "Category", 0 when
// it is missing or not 4 bytes.
bool ReadDriverKey(const char* driver, std::string* model, uint32_t* category);

}  // namespace zp
