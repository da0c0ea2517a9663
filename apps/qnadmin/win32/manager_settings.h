// The settings the manager reads, writes and defaults: its own and the status monitor's
// per user (HKCU), the agent's per machine (HKLM), the LastUpdate stamp, the reset of a
// user's settings after a newer installation, and deleting a key with all its subkeys.
// Text values are written as their characters without a terminating NUL and read by the
// length the registry returns. Failed writes are not reported: the defaults are tried again
// at the next start.
//
// Registry rights are the platform's to grant; the environment variable ZP_SETUP_DENY
// naming "write" makes every write below HKEY_LOCAL_MACHINE fail, so that tests reach what
// a user without rights sees on platforms that grant every access (it only takes rights
// away).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace zp::qnadmin {

inline constexpr char kManagerKey[] = "Software\\Kelvo\\Zerapath\\QNadmin";
inline constexpr char kMonitorKey[] = "Software\\Kelvo\\Zerapath\\QNstmon";
inline constexpr char kListKey[] = "Software\\Kelvo\\Zerapath\\QNlist";
inline constexpr char kAgentKey[] = "Software\\Kelvo\\Zerapath\\QNagnt";
inline constexpr char kInstallKey[] = "Software\\Kelvo\\Zerapath\\Install";
inline constexpr char kModelCheckKey[] = "Software\\Kelvo\\Zerapath\\QNmsg";
inline constexpr char kStartupShortcutName[] = "Zerapath Manager";

// ZX_OSType's answer: 1 Windows 95, 2 Windows NT.
inline constexpr int kWindows95 = 1;
inline constexpr int kWindowsNt = 2;

std::optional<std::string> ReadText(HKEY root, const char* key, const char* name,
                                    size_t max_bytes = 260);
std::optional<DWORD> ReadDword(HKEY root, const char* key, const char* name);
// "on"/"off" values: true when the text is "on" (letter case ignored); missing is off.
bool ReadOn(HKEY root, const char* key, const char* name);
bool WriteText(HKEY root, const char* key, const char* name, const std::string& text);
bool WriteDword(HKEY root, const char* key, const char* name, DWORD value);
inline const char* OnOff(bool on) { return on ? "on" : "off"; }

struct AgentSettings {
  DWORD trap = 1, polling_level = 3, device_check = 1;
};
struct MonitorSettings {
  DWORD disp_page = 0;
  bool printing_run = true, minimize = true, error_popup = true;
};

// Each writes the missing defaults and returns true when it wrote any. The manager's also
// creates the start-up shortcut to program_path when AutoRun is missing.
bool WriteManagerDefaults(const std::string& program_path, bool* printed_message);
bool WriteAgentDefaults(AgentSettings* settings);
bool WriteMonitorDefaults(MonitorSettings* settings);

// On Windows NT only: LastUpdate = the current UTC time.
void StampLastUpdate(int os_type);
// On Windows NT only: when LastUpdate is earlier than the installation's InstallDate, the
// agent's, manager's, printer list's and status monitor's settings are deleted.
void ResetAfterNewInstall(int os_type);

// Deletes root\path\name with all its subkeys (with an empty name the path's last
// component is the key); the last error met, 0 on success, 87 for an empty parent or name.
LONG DeleteKeyTree(HKEY root, const std::string& path, const std::string& name);

// The manager program's path: the default value of its App Paths key, else the running
// program's file name.
std::string ManagerProgramPath();
// The program's help file: the running program's path with the extension ".HLP".
std::string ManagerHelpFile();

}  // namespace zp::qnadmin
