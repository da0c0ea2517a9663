// The user's port choice of a printer: the value "SelectPort" of the status monitor's key
// of the printer under HKEY_CURRENT_USER, which ZX_SelectPort writes.
#pragma once

#include <optional>
#include <string>

namespace zp {

// The status monitor's key of a printer: the name without two leading backslashes, so a
// connection gives the nested key server\printer.
std::string StatusMonitorKey(const char* printer);

// The stored "SelectPort" text (at most 63 bytes); nothing when it cannot be read.
std::optional<std::string> ReadSelectPortSetting(const char* printer);

}  // namespace zp
