#include "agent/win32/agent_settings.h"

#include <windows.h>

namespace zp {

const char kAgentSettingsKey[] = "SOFTWARE\\Kelvo\\Zerapath\\QNAgnt";
const char kAgentDriversKey[] = "SOFTWARE\\Kelvo\\Zerapath\\Drivers\\";
const char kAgentMonitorsKey[] = "SOFTWARE\\Kelvo\\Zerapath\\Monitors\\";
const char kLprPortsKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\LPR Port\\Ports\\";

uint32_t ReadAgentSetting(const char* name, uint32_t default_value) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAgentSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return default_value;
  DWORD value = 0, size = sizeof(value), type = 0;
  const LONG result =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || size != sizeof(value)) return default_value;
  return value;
}

}  // namespace zp
