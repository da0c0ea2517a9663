// Values of the suite's installation key (HKLM SOFTWARE\Kelvo\Zerapath\Install) that the
// setup tools and the manager program read alike.
#pragma once

#include <cstddef>

namespace zp {

inline constexpr char kSuiteKey[] = "SOFTWARE\\Kelvo\\Zerapath";
inline constexpr char kInstallKey[] = "SOFTWARE\\Kelvo\\Zerapath\\Install";

// `ModuleAdmin` (REG_SZ) is on only when it reads "on"; a missing value or any other text
// counts as off. While it is on, the agent's settings are kept for administrators: the
// manager lets its user edit them, and the uninstaller refuses a user who is not an
// administrator. value holds length bytes (a stored NUL may be among them); null: missing.
inline bool ModuleAdminIsOn(const char* value, size_t length) {
  if (value == nullptr) return false;
  while (length > 0 && value[length - 1] == '\0') --length;
  return length == 2 && value[0] == 'o' && value[1] == 'n';
}

}  // namespace zp
