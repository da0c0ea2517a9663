/*
 * Wraps the Win32 calls that setup and the uninstaller share: message boxes without an owner, path
 * joining over CP932 text, the system, Windows and temporary folders ending in a backslash, file
 * and registry probes, recursive key deletion and closing top-level windows by class and title. No
 * state is kept between calls; each registry helper opens its key, works on it and closes it
 * before returning. The two access checks read ZP_SETUP_DENY before opening the key, so the
 * variable can turn a pass into a fail but never the reverse.
 */
#include "setup/win32/setup_system.h"

#include <cstdlib>
#include <cstring>

#include "base/portable/text_routines.h"

namespace zp::setup {

const char* const kSuiteHelperTitles[4] = {
    "Zerapath Managerのヘルプ", "Zerapath Vistrelのヘルプ", "Zerapath ステータスモニタのヘルプ",
    "Zerapath 印刷終了通知"};

// MB_SETFOREGROUND is added to every type because the box has no owner window to bring it forward.
int ShowMessage(const std::string& text, const char* caption, UINT type) {
  return MessageBoxA(nullptr, text.c_str(), caption, type | MB_SETFOREGROUND);
}

// Steps through folder by the length Cp932CharLength gives for each character, so a backslash byte
// inside a double-byte character is never taken for a separator; only the last whole character
// decides. Example: "C:\Tools" with "a.ini" gives "C:\Tools\a.ini", "C:\Tools\" gives the same
// with no second backslash, and an empty folder gives "a.ini".
std::string JoinPath(const std::string& folder, const std::string& name) {
  bool ends_in_separator = false;
  for (size_t i = 0; i < folder.size();) {
    const size_t n = Cp932CharLength(folder.data() + i, folder.size() - i);
    ends_in_separator = n == 1 && (folder[i] == '\\' || folder[i] == '/');
    i += n;
  }
  return ends_in_separator || folder.empty() ? folder + name : folder + "\\" + name;
}

namespace {

// The directory calls return 0 on failure and the needed size when the buffer is too small; both
// cases give an empty string. JoinPath with an empty name only appends a missing backslash.
std::string FolderWithSeparator(UINT length, const char* buffer) {
  if (length == 0 || length >= MAX_PATH) return std::string();
  return JoinPath(std::string(buffer, length), "");
}

// A value too long for the 64-byte buffer makes the call return the needed size, so it denies
// nothing; otherwise any substring match counts, e.g. "admin,write" denies both checks.
bool Denied(const char* what) {
  char value[64];
  const DWORD length = GetEnvironmentVariableA("ZP_SETUP_DENY", value, sizeof(value));
  return length > 0 && length < sizeof(value) && std::strstr(value, what) != nullptr;
}

bool KeyOpens(HKEY root, const char* key, REGSAM access) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key, 0, access, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

}  // namespace

std::string SystemFolder() {
  char buffer[MAX_PATH];
  return FolderWithSeparator(GetSystemDirectoryA(buffer, MAX_PATH), buffer);
}

std::string WindowsFolder() {
  char buffer[MAX_PATH];
  return FolderWithSeparator(GetWindowsDirectoryA(buffer, MAX_PATH), buffer);
}

std::string TempFolder() {
  char buffer[MAX_PATH];
  return FolderWithSeparator(GetTempPathA(MAX_PATH, buffer), buffer);
}

bool FileOpensForReading(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RegistryKeyExists(HKEY root, const char* key) { return KeyOpens(root, key, KEY_READ); }

// Asks for the size first, then reads into a zero-filled buffer one byte larger and keeps exactly
// the bytes returned. When the value grew in between, ERROR_MORE_DATA leaves the new size in got
// and the read is retried, at most five times in the loop; any other error, such as a missing
// value, ends in false. Cutting at the first NUL means a multi-string value yields only its first
// string.
bool ReadRegistryText(HKEY root, const char* key, const char* value, std::string* text,
                      DWORD* type) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD value_type = 0, size = 0;
  LONG error = RegQueryValueExA(handle, value, nullptr, &value_type, nullptr, &size);
  std::string data;
  // The value may change between the two calls: read again while it grows.
  for (int tries = 0; error == ERROR_SUCCESS || error == ERROR_MORE_DATA; ++tries) {
    data.assign(size + 1, '\0');
    DWORD got = size;
    error = RegQueryValueExA(handle, value, nullptr, &value_type,
                             reinterpret_cast<BYTE*>(data.data()), &got);
    if (error == ERROR_SUCCESS) {
      data.resize(got);
      break;
    }
    if (error != ERROR_MORE_DATA || tries == 4) break;
    size = got;
  }
  RegCloseKey(handle);
  if (error != ERROR_SUCCESS) return false;
  if (type) *type = value_type;
  if (text) *text = data.substr(0, data.find('\0'));
  return true;
}

// The name length is reset each round because the enumeration overwrites it; any error, including
// the end of the list or a name too long for the buffer, ends the walk.
std::vector<std::string> RegistrySubkeys(HKEY root, const char* key) {
  std::vector<std::string> names;
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return names;
  char name[MAX_PATH];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof(name);
    if (RegEnumKeyExA(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.emplace_back(name, length);
  }
  RegCloseKey(handle);
  return names;
}

// Index 0 is enumerated every time because deleting a subkey shifts the others down; the loop ends
// once no subkey is left, and only then is the emptied key itself deleted. When the key does not
// open, the result is true only if it does not exist.
bool DeleteRegistryTree(HKEY root, const std::string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return !RegistryKeyExists(root, key.c_str());
  char name[MAX_PATH];
  for (;;) {
    DWORD length = sizeof(name);
    if (RegEnumKeyExA(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    if (!DeleteRegistryTree(root, key + "\\" + std::string(name, length))) {
      RegCloseKey(handle);
      return false;
    }
  }
  RegCloseKey(handle);
  return RegDeleteKeyA(root, key.c_str()) == ERROR_SUCCESS;
}

bool KeyOpensWithFullAccess(HKEY root, const char* key) {
  return !Denied("admin") && KeyOpens(root, key, KEY_ALL_ACCESS);
}

bool KeyOpensForWriting(HKEY root, const char* key) {
  return !Denied("write") && KeyOpens(root, key, KEY_WRITE);
}

void CloseWindowsOf(const char* class_name, const char* title) {
  HWND passed_over = nullptr;
  for (;;) {
    HWND window = FindWindowExA(nullptr, passed_over, class_name, title);
    if (!window) return;
    DWORD_PTR answer = 0;
    const bool answered = SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL,
                                              kCloseAnswerTimeoutMs, &answer) != 0;
    // A window that closed drops out of the search, so the next search starts from the same place;
    // one that did not answer or still exists becomes the starting point, so it is never asked
    // twice.
    if (!answered || IsWindow(window)) passed_over = window;
  }
}

void CloseSuiteWindows() {
  for (const char* title : kSuiteHelperTitles) CloseWindowsOf(nullptr, title);
  CloseWindowsOf(nullptr, kManagerTitle);
}

}  // namespace zp::setup
