/*
 * Reads the agent's DWORD settings and a driver's Model and Category from keys under
 * HKEY_LOCAL_MACHINE; each call opens, queries and closes its key, keeping no handle between
 * calls.
 */
#include "agent/win32/agent_settings.h"

#include <windows.h>

#include <cstring>

#include "agent/portable/monitored_printer_limits.h"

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
  // A longer value fails with ERROR_MORE_DATA, and a shorter one, such as a 2-byte REG_BINARY,
  // leaves size below 4; either gives the default, whatever its type.
  if (result != ERROR_SUCCESS || size != sizeof(value)) return default_value;
  return value;
}

bool ReadDriverKey(const char* driver, std::string* model, uint32_t* category) {
  model->clear();
  *category = 0;
  char path[256];
  // The prefix, the driver name and the terminator must fit the 256-byte path, or the read fails
  // before it touches the registry.
  if (std::strlen(kAgentDriversKey) + std::strlen(driver) + 1 > sizeof(path)) return false;
  std::strcpy(path, kAgentDriversKey);
  std::strcat(path, driver);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char text[kMaxDriverModelLength + 2] = {};
  // One byte less than the zeroed buffer is offered, so a stored text without its terminator still
  // ends in a zero; a longer Model fails the query.
  DWORD type = 0, size = kMaxDriverModelLength + 1;
  const bool found = RegQueryValueExA(key, "Model", nullptr, &type, reinterpret_cast<BYTE*>(text),
                                      &size) == ERROR_SUCCESS &&
                     type == REG_SZ;
  DWORD value = 0;
  size = sizeof(value);
  if (RegQueryValueExA(key, "Category", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS &&
      size == sizeof(value))
    *category = value;
  RegCloseKey(key);
  if (found) *model = text;
  return found;
}

}  // namespace zp
