/*
 * Keeps the manager's, agent's and monitor's registry settings. Defaults are written only for
 * values that are missing, and each writer reports whether it wrote anything, so the caller can
 * stamp LastUpdate. On Windows NT, settings stamped earlier than the installation are deleted
 * wholesale, so the next defaults pass rebuilds them. Writes under HKEY_LOCAL_MACHINE, including
 * key deletions, are refused when the ZP_SETUP_DENY variable contains "write". It also derives the
 * program's path and its help file's path.
 */
#include "apps/qnadmin/win32/manager_settings.h"

#include <cstring>
#include <vector>

#include "apps/qnadmin/portable/manager_rules.h"
#include "apps/qnadmin/win32/startup_shortcuts.h"
#include "apps/ui/win32/registry_text.h"
#include "base/win32/library_folder.h"
#include "base/win32/registry_values.h"

namespace zp::qnadmin {
namespace {

bool MachineWritesDenied() {
  char value[64] = "";
  DWORD length = GetEnvironmentVariableA("ZP_SETUP_DENY", value, sizeof value);
  // The variable must be non-empty and fit the 64-byte buffer. A longer value makes the call
  // report the size it needs, which is 64 or more, so it never counts as a denial.
  return length > 0 && length < sizeof value && std::strstr(value, "write") != nullptr;
}

bool WriteValue(HKEY root, const char* key, const char* name, DWORD type, const void* data,
                DWORD size) {
  // Only machine-wide writes are gated; HKEY_CURRENT_USER writes always go through.
  if (root == HKEY_LOCAL_MACHINE && MachineWritesDenied()) return false;
  return WriteRegistryValue(root, key, name, type, data, size) == ERROR_SUCCESS;
}

bool WriteTextDefault(HKEY root, const char* key, const char* name, const char* text) {
  // Any stored value, even an empty text, is kept as it is. True means a default was written.
  if (ReadText(root, key, name)) return false;
  WriteText(root, key, name, text);
  return true;
}

// out always receives the value in effect: the stored one, or the default just written.
bool WriteDwordDefault(HKEY root, const char* key, const char* name, DWORD value, DWORD* out) {
  if (std::optional<DWORD> stored = ReadDword(root, key, name)) {
    *out = *stored;
    return false;
  }
  WriteDword(root, key, name, value);
  *out = value;
  return true;
}

}  // namespace

std::optional<std::string> ReadText(HKEY root, const char* key, const char* name,
                                    size_t max_bytes) {
  std::string text;
  if (!zp::ui::ReadRegistryText(root, key, name, max_bytes, &text)) return std::nullopt;
  return text;
}

std::optional<DWORD> ReadDword(HKEY root, const char* key, const char* name) {
  DWORD value = 0;
  if (!zp::ui::ReadRegistryDword(root, key, name, &value)) return std::nullopt;
  return value;
}

bool ReadOn(HKEY root, const char* key, const char* name) {
  std::optional<std::string> text = ReadText(root, key, name);
  // The comparison ignores case, so "ON" counts as on; a missing or unreadable value counts as
  // off.
  return text && lstrcmpiA(text->c_str(), "on") == 0;
}

bool WriteText(HKEY root, const char* key, const char* name, const std::string& text) {
  return WriteValue(root, key, name, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
}

bool WriteDword(HKEY root, const char* key, const char* name, DWORD value) {
  return WriteValue(root, key, name, REG_DWORD, &value, sizeof value);
}

bool WriteManagerDefaults(const std::string& program_path, bool* printed_message) {
  bool written = false;
  // The startup shortcut is created together with AutoRun, so it is made only when AutoRun is
  // absent, as on a first run or after a reset.
  if (!ReadDword(HKEY_CURRENT_USER, kManagerKey, "AutoRun")) {
    WriteDword(HKEY_CURRENT_USER, kManagerKey, "AutoRun", 1);
    CreateStartupShortcut(program_path, kStartupShortcutName);
    written = true;
  }
  written |= WriteTextDefault(HKEY_CURRENT_USER, kMonitorKey, "PrintedMsg", "on");
  *printed_message = ReadOn(HKEY_CURRENT_USER, kMonitorKey, "PrintedMsg");
  return written;
}

bool WriteAgentDefaults(AgentSettings* settings) {
  bool written = WriteDwordDefault(HKEY_LOCAL_MACHINE, kAgentKey, "Trap", 1, &settings->trap);
  // Default level 3, which TrackPositionOfLevel puts at track position 6 - 3 = 3, the middle of
  // the bar.
  written |= WriteDwordDefault(HKEY_LOCAL_MACHINE, kAgentKey, "PollingLevel", 3,
                               &settings->polling_level);
  written |= WriteDwordDefault(HKEY_LOCAL_MACHINE, kAgentKey, "DeviceChk", 1,
                               &settings->device_check);
  return written;
}

bool WriteMonitorDefaults(MonitorSettings* settings) {
  bool written =
      WriteDwordDefault(HKEY_CURRENT_USER, kMonitorKey, "DispPage", 0, &settings->disp_page);
  written |= WriteTextDefault(HKEY_CURRENT_USER, kMonitorKey, "PrintingRun", "on");
  written |= WriteTextDefault(HKEY_CURRENT_USER, kMonitorKey, "Minimize", "on");
  written |= WriteTextDefault(HKEY_CURRENT_USER, kMonitorKey, "ErrorPopup", "on");
  // The on/off flags are read back after the defaults, so they reflect what is stored rather than
  // the defaults passed in.
  settings->printing_run = ReadOn(HKEY_CURRENT_USER, kMonitorKey, "PrintingRun");
  settings->minimize = ReadOn(HKEY_CURRENT_USER, kMonitorKey, "Minimize");
  settings->error_popup = ReadOn(HKEY_CURRENT_USER, kMonitorKey, "ErrorPopup");
  return written;
}

void StampLastUpdate(int os_type) {
  if (os_type != kWindowsNt) return;
  SYSTEMTIME now;
  // GetSystemTime gives UTC, and the stamp is compared as text against InstallDate.
  GetSystemTime(&now);
  WriteText(HKEY_CURRENT_USER, kManagerKey, "LastUpdate",
            FormatUpdateStamp(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                              now.wSecond));
}

void ResetAfterNewInstall(int os_type) {
  if (os_type != kWindowsNt) return;
  // Both stamps are read with a 15-byte limit. Unless the stored LastUpdate is earlier than
  // InstallDate, nothing is deleted.
  if (!SettingsOlderThanInstall(ReadText(HKEY_CURRENT_USER, kManagerKey, "LastUpdate", 15),
                                ReadText(HKEY_LOCAL_MACHINE, kInstallKey, "InstallDate", 15)))
    return;
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kAgentKey, "");
  DeleteKeyTree(HKEY_CURRENT_USER, kManagerKey, "");
  DeleteKeyTree(HKEY_CURRENT_USER, kListKey, "");
  DeleteKeyTree(HKEY_CURRENT_USER, kMonitorKey, "");
}

// With an empty name, the path is split at its last backslash: "Software\\A\\B" becomes parent
// "Software\\A" and leaf "B". Subkeys are deleted depth first, then the leaf is removed from its
// parent. Failures do not stop the walk; the return value is the last error seen, or
// ERROR_SUCCESS.
LONG DeleteKeyTree(HKEY root, const std::string& path, const std::string& name) {
  std::string parent = path, leaf = name;
  if (leaf.empty()) {
    size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) return ERROR_INVALID_PARAMETER;
    parent = path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
  if (parent.empty() || leaf.empty()) return ERROR_INVALID_PARAMETER;
  if (root == HKEY_LOCAL_MACHINE && MachineWritesDenied()) return ERROR_ACCESS_DENIED;
  const std::string full = parent + "\\" + leaf;
  LONG last = ERROR_SUCCESS;
  HKEY key;
  LONG opened = RegOpenKeyExA(root, full.c_str(), 0, KEY_READ, &key);
  if (opened == ERROR_SUCCESS) {
    DWORD count = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    std::vector<std::string> subkeys;
    // Names are collected first, from the highest index down, and the key is closed before any
    // recursion, so the deletions cannot shift the enumeration indexes.
    for (DWORD i = count; i-- > 0;) {
      char subkey[516] = "";
      DWORD length = sizeof subkey;
      if (RegEnumKeyExA(key, i, subkey, &length, nullptr, nullptr, nullptr, nullptr) ==
          ERROR_SUCCESS)
        subkeys.emplace_back(subkey, length);
    }
    RegCloseKey(key);
    for (const std::string& subkey : subkeys) {
      LONG result = DeleteKeyTree(root, full, subkey);
      if (result != ERROR_SUCCESS) last = result;
    }
  } else {
    // An unopenable key still gets a delete attempt on its parent; the open error is returned only
    // if that attempt succeeds.
    last = opened;
  }
  HKEY parent_key;
  LONG result = RegOpenKeyExA(root, parent.c_str(), 0, KEY_WRITE, &parent_key);
  if (result == ERROR_SUCCESS) {
    result = RegDeleteKeyA(parent_key, leaf.c_str());
    RegCloseKey(parent_key);
  }
  if (result != ERROR_SUCCESS) last = result;
  return last;
}

std::string ManagerProgramPath() {
  // The registered path (the key's default value) wins. Otherwise the running module's own path is
  // used, and a path long enough to fill MAX_PATH gives an empty string.
  if (std::optional<std::string> path = ReadText(HKEY_LOCAL_MACHINE, kManagerAppPathKey, nullptr,
                                                 MAX_PATH);
      path && !path->empty())
    return *path;
  char own[MAX_PATH + 1] = "";
  DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
  return std::string(own, length < MAX_PATH ? length : 0);
}

std::string ManagerHelpFile() {
  char own[MAX_PATH + 1] = "";
  DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
  std::string help(own, length < MAX_PATH ? length : 0);
  size_t dot = help.find_last_of('.');
  // The extension is cut only when no backslash follows the dot. "C:\\Prog\\qnadmin.exe" gives
  // "C:\\Prog\\qnadmin.HLP", while "C:\\a.b\\prog" keeps its folder dot and gives
  // "C:\\a.b\\prog.HLP".
  if (dot != std::string::npos && help.find('\\', dot) == std::string::npos) help.resize(dot);
  return help + ".HLP";
}

}  // namespace zp::qnadmin
