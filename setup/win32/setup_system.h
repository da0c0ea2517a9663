// What the setup library and the uninstaller share on Win32: message boxes without an
// owner, the system, Windows and temporary folders, file and registry probes, the removal
// of registry trees, and closing the suite's running programs. Every wait is bounded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zp::setup {

// A message box without an owner window; MessageBox's answer.
int ShowMessage(const std::string& text, const char* caption, UINT type = MB_OK | MB_ICONHAND);

// folder + a backslash when it does not end in one (read by CP932 characters) + name.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folders, each ending in a backslash; empty when the system does not give them.
std::string SystemFolder();
std::string WindowsFolder();
std::string TempFolder();

// The file can be opened for reading with read sharing.
bool FileOpensForReading(const std::string& path);
// A file or folder of that path exists.
bool PathExists(const std::string& path);

// The key exists (opens for reading).
bool RegistryKeyExists(HKEY root, const char* key);
// The value exists; its data as text (up to its first NUL) in *text when given. Read at the
// length it has, without a fixed buffer.
bool ReadRegistryText(HKEY root, const char* key, const char* value, std::string* text = nullptr,
                      DWORD* type = nullptr);
// The names of the key's subkeys in enumeration order (empty when it does not open).
std::vector<std::string> RegistrySubkeys(HKEY root, const char* key);

// Deletes key and everything below it, subkeys first, always taking the first remaining
// subkey. Stops (false) at the first subkey that cannot be deleted; true when the key is
// gone (also when it never existed).
bool DeleteRegistryTree(HKEY root, const std::string& key);

// Access checks. Registry access rights are the platform's to grant: a key that opens with
// these rights counts. The environment variable ZP_SETUP_DENY naming "admin" and/or "write"
// makes the respective check fail, so that tests reach the branches of a user without
// rights on platforms that grant every registry access; it can only take rights away.
bool KeyOpensWithFullAccess(HKEY root, const char* key);
bool KeyOpensForWriting(HKEY root, const char* key);

// Window titles of the suite's programs that setup closes before the manager.
extern const char* const kSuiteHelperTitles[4];
inline constexpr char kManagerTitle[] = "Zerapath Manager";
inline constexpr char kWindows95AgentClass[] = "QNAgnt95Class";
inline constexpr char kWindows95AgentTitle[] = "QNAgnt95";
inline constexpr char kAgentServiceName[] = "QNAgntNT";
// How long one window may take to answer WM_CLOSE before setup goes on without it.
inline constexpr UINT kCloseAnswerTimeoutMs = 3000;

// WM_CLOSE to every top-level window of class and title (either may be null) until none
// is left; a window that does not answer within kCloseAnswerTimeoutMs, or that is still
// there after it answered, is passed over.
void CloseWindowsOf(const char* class_name, const char* title);
// The helper windows (help windows and job-end popups), then the manager.
void CloseSuiteWindows();

}  // namespace zp::setup
