/*
 * Builds a printer's status monitor key under HKEY_CURRENT_USER and reads the "SelectPort" string
 * from it. Any read error or non-string type gives nothing.
 */
#include "zp2api/win32/select_port_setting.h"

#include <windows.h>

#include "base/win32/registry_values.h"

namespace zp {
namespace {
constexpr char kStatusMonitorKey[] = "Software\\Kelvo\\Zerapath\\QNstmon\\";
}  // namespace

std::string StatusMonitorKey(const char* printer) {
  const char* name = printer;
  // printer must not be null. Only the first two characters are checked, so \\srv\p gives the key
  // suffix srv\p.
  if (name[0] == '\\' && name[1] == '\\') name += 2;
  return std::string(kStatusMonitorKey) + name;
}

std::optional<std::string> ReadSelectPortSetting(const char* printer) {
  char value[64] = {};
  // One byte is held back, so the terminator added below always fits, even when the stored text
  // has none.
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  if (ReadRegistryValue(HKEY_CURRENT_USER, StatusMonitorKey(printer).c_str(), "SelectPort", &type,
                        value, &size) != 0 ||
      type != REG_SZ)
    return std::nullopt;
  value[size < sizeof value ? size : sizeof value - 1] = '\0';
  return std::string(value);
}

}  // namespace zp
