/*
 * Supports setup tests on a live system. RegistrySnapshot captures the suite's trees and the
 * related registry trees when it is built; when it ends it deletes each tree and writes the
 * captured one back. Installation builds a temporary installation folder, an ini, two system files
 * and the registry entries the setup programs read. Every key it writes lies under a snapshot
 * tree, so a snapshot made before it puts them back. BoxAnswerer answers a process's dialog boxes
 * on its own thread. The rest are registry and file helpers and waits on the agent's mailslot.
 */
#include "setup/tests/setup_test_support.h"

#include "setup/win32/process_wait.h"
#include "setup/win32/setup_system.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/portable/seen.h"

namespace zp::setup::test {

// One captured key. existed is false when the key could not be opened; Restore then writes nothing
// for it.
struct RegistrySnapshot::Key {
  HKEY root = nullptr;
  std::string path;
  bool existed = false;
  struct Value {
    std::string name;
    DWORD type;
    // The value's raw bytes as stored, whatever its type.
    std::string data;
  };
  std::vector<Value> values;
  std::vector<std::unique_ptr<Key>> subkeys;
};

namespace {

using Key = RegistrySnapshot::Key;

std::unique_ptr<Key> Capture(HKEY root, const std::string& path) {
  auto key = std::make_unique<Key>();
  key->root = root;
  key->path = path;
  HKEY handle = nullptr;
  // A key that cannot be opened is captured as absent, with no values or subkeys.
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return key;
  key->existed = true;
  for (DWORD index = 0;; ++index) {
    char name[512];
    DWORD name_length = sizeof(name), type = 0, size = 0;
    // This first call passes no data buffer and only reports the value's type and data size.
    if (RegEnumValueA(handle, index, name, &name_length, nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      break;
    std::string data(size, '\0');
    // The first call left the name's length without its NUL in name_length, too small for the
    // second call, so the full buffer size is set again.
    name_length = sizeof(name);
    RegEnumValueA(handle, index, name, &name_length, nullptr, &type,
                  reinterpret_cast<BYTE*>(data.data()), &size);
    // Trimmed to the size the second call reported.
    data.resize(size);
    key->values.push_back({std::string(name, name_length), type, data});
  }
  for (DWORD index = 0;; ++index) {
    char name[512];
    DWORD length = sizeof(name);
    if (RegEnumKeyExA(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    // Subkeys are captured recursively with their full paths from root, so Restore can reopen each
    // by path alone.
    key->subkeys.push_back(Capture(root, path + "\\" + std::string(name, length)));
  }
  RegCloseKey(handle);
  return key;
}

void Restore(const Key& key) {
  if (!key.existed) return;
  HKEY handle = nullptr;
  // RegCreateKeyExA opens or creates the key, so a key the destructor deleted is brought back
  // before its values are written.
  if (RegCreateKeyExA(key.root, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (const Key::Value& value : key.values)
    RegSetValueExA(handle, value.name.c_str(), 0, value.type,
                   reinterpret_cast<const BYTE*>(value.data.data()),
                   static_cast<DWORD>(value.data.size()));
  RegCloseKey(handle);
  // Subkeys are restored after their parent, whose key must exist first.
  for (const auto& sub : key.subkeys) Restore(*sub);
}

// The trees each snapshot captures and restores whole, so a test may change anything beneath them.
const std::pair<HKEY, const char*> kSnapshotKeys[] = {
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath"},
    {HKEY_CURRENT_USER, "SOFTWARE\\Kelvo\\Zerapath"},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath+"},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QNADMIN.EXE"},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zerapath Ver4.10"},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
};

// Adds a trailing backslash so callers can append a file name directly; a length of 0 from a
// failed call gives an empty folder.
std::string Folder(UINT length, const char* buffer) {
  std::string folder(buffer, length);
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace

RegistrySnapshot::RegistrySnapshot() {
  // Captures the trees in the table's order.
  for (const auto& [root, path] : kSnapshotKeys) keys_.push_back(Capture(root, path));
}

RegistrySnapshot::~RegistrySnapshot() {
  for (const auto& key : keys_) {
    // Restore writes back only captured keys and values, so keys and values a test added disappear
    // only through this deletion, and a tree that had not existed stays deleted.
    DeleteRegistryTree(key->root, key->path);
    Restore(*key);
  }
}

void WriteText(HKEY root, const std::string& key, const char* name, const std::string& text) {
  HKEY handle = nullptr;
  RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  // The length counts the terminating NUL, so the stored REG_SZ text includes it.
  RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(handle);
}

void WriteNumber(HKEY root, const std::string& key, const char* name, DWORD number) {
  HKEY handle = nullptr;
  RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  // 4 bytes, the size of a DWORD.
  RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  RegCloseKey(handle);
}

void DeleteValue(HKEY root, const std::string& key, const char* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS) return;
  RegDeleteValueA(handle, name);
  RegCloseKey(handle);
}

std::string ReadText(HKEY root, const std::string& key, const char* name) {
  char buffer[4096];
  // One byte is held back so that the NUL written after the data always fits.
  DWORD size = sizeof(buffer) - 1, type = 0;
  HKEY handle = nullptr;
  // "<missing>" covers both an absent key and an absent value, so tests can compare the result as
  // text.
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "<missing>";
  const LONG error =
      RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  if (error != ERROR_SUCCESS) return "<missing>";
  // Terminates the data when the stored text lacks its own NUL; a stored NUL ends the string at
  // the same place.
  buffer[size] = '\0';
  return buffer;
}

bool KeyExists(HKEY root, const std::string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

void WriteFileText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadFileText(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      // Skips the folder's own entries, which would otherwise recurse into the folder itself or
      // its parent.
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveFolder(path);
      } else {
        // Clears read-only and the other attributes so DeleteFileA is not refused for a read-only
        // file.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // Removes the folder after its contents; a folder that still holds anything is not removed.
  RemoveDirectoryA(folder.c_str());
}

std::string SystemFolder() {
  char buffer[MAX_PATH];
  return Folder(GetSystemDirectoryA(buffer, MAX_PATH), buffer);
}

std::string TempFolder() {
  char buffer[MAX_PATH];
  return Folder(GetTempPathA(MAX_PATH, buffer), buffer);
}

Installation::Installation(const std::string& name) {
  work = TempFolder() + name;
  // A folder left under the same name by an earlier run is cleared, so each Installation starts
  // from only the files written below.
  RemoveFolder(work);
  installed = work + "\\inst";
  ini = work + "\\ini";
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA(installed.c_str(), nullptr);
  CreateDirectoryA(ini.c_str(), nullptr);
  // The ini has the sections setup reads: model names, files that are always installed, each
  // model's resource file and the system files for each platform.
  WriteFileText(ini + "\\ZPath2.ini",
                "[Model-Name]\r\nVLP-T10=VLP-T10,Type A\r\nVLP-T80=VLP-T80\r\n"
                "[Always-Files]\r\nQNadmin.exe\r\nQNlist.exe\r\n"
                "[Install-Model]\r\nT10=QNrT10.dll\r\nT80=QNrT80.dll\r\n"
                "[SystemNT-Files]\r\nZpSetupTestNT.dll\r\n"
                "[System95-Files]\r\nZpSetupTest95.dll\r\n");
  // Each file that the ini or the registry names in the installation folder is created here, plus
  // Readme.txt, each with its own text so a test can tell the copies apart.
  for (const char* file :
       {"QNadmin.exe", "QNlist.exe", "QNrT10.dll", "QNrT80.dll", "Readme.txt", "Admin.hlp"})
    WriteFileText(installed + "\\" + file, std::string("installed ") + file);
  // The system files go into the real system folder; the destructor deletes them by name.
  WriteFileText(SystemFolder() + "ZpSetupTestNT.dll", "system NT file");
  WriteFileText(SystemFolder() + "ZpSetupTest95.dll", "system 95 file");

  const std::string suite = "SOFTWARE\\Kelvo\\Zerapath";
  // Only this installation's drivers: other tests of the run leave drivers of their own, whose
  // plug-ins this folder does not hold (the snapshot puts them back).
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, suite + "\\Drivers");
  // The version key is created empty: its existence is one of the traces the uninstaller checks.
  HKEY version = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, (suite + "\\4.10").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &version, nullptr);
  RegCloseKey(version);
  WriteNumber(HKEY_LOCAL_MACHINE, suite + "\\QNAgnt", "PollingLevel", 2);
  WriteNumber(HKEY_LOCAL_MACHINE, suite + "\\QNAgnt", "Trap", 1);
  const std::string install = suite + "\\Install";
  // FirstInst names qnrt10.DLL in another case, so under the case-blind NamedInList QNrT10.dll
  // counts as first installed and is not moved aside.
  WriteText(HKEY_LOCAL_MACHINE, install, "FirstInst", "Other.dll,qnrt10.DLL");
  WriteText(HKEY_LOCAL_MACHINE, install, "InstalledPath", installed);
  // Runs the test's generic uninstaller program with " -f" and a path under the work folder, so
  // SplitUninstallString divides it into a program and a command line.
  WriteText(HKEY_LOCAL_MACHINE, install, "UninstallString",
            zp::test::ProgramPath("generic_uninstaller_standin.exe") + " -f" + work + "\\Uninst.isu");
  WriteText(HKEY_LOCAL_MACHINE, install, "Version", "4.10");
  WriteText(HKEY_LOCAL_MACHINE, install + "\\AdminFiles", "Help", "Admin.hlp");
  WriteText(HKEY_LOCAL_MACHINE, suite + "\\Drivers\\VLP-T10", "Model", "VLP-T10");
  WriteText(HKEY_LOCAL_MACHINE, suite + "\\Drivers\\VLP-T10", "Resource", "QNrT10.dll");
  WriteText(HKEY_LOCAL_MACHINE, suite + "\\Drivers\\VLP-T80", "Model", "VLP-T80");
  WriteText(HKEY_LOCAL_MACHINE, suite + "\\Drivers\\VLP-T80", "Resource", "QNrT80.dll");
  WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QNADMIN.EXE",
            "Path", installed);
  const std::string uninstall =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zerapath Ver4.10";
  WriteText(HKEY_LOCAL_MACHINE, uninstall, "DisplayName", "Zerapath Ver4.10");
  WriteText(HKEY_LOCAL_MACHINE, uninstall, "UninstallString", "ZP2Unins.exe");
  WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices",
            "Zerapath Agent", "QNAGNT95.EXE");
  // The only entry under HKEY_CURRENT_USER; the user_key trace depends on this key existing.
  WriteText(HKEY_CURRENT_USER, suite + "\\QNstmon", "Minimize", "off");
}

Installation::~Installation() {
  // Registry entries are not touched here; only the work folder and the two system files are
  // removed.
  RemoveFolder(work);
  DeleteFileA((SystemFolder() + "ZpSetupTestNT.dll").c_str());
  DeleteFileA((SystemFolder() + "ZpSetupTest95.dll").c_str());
}

BoxAnswerer::BoxAnswerer(DWORD process_id, int answer) : process_id_(process_id), answer_(answer) {
  // Until stop_ is set, the thread repeatedly waits briefly for a window of class "#32770" in the
  // process; the constructor returns at once.
  thread_ = std::thread([this] {
    while (!stop_) {
      HWND box = zp::test::WaitForProcessWindow(process_id_, "#32770", nullptr, 100);
      if (!box) continue;
      Box seen;
      seen.caption = zp::test::TextOf(box);
      // The text comes from the descendant with control ID 0xFFFF; a box without one keeps an
      // empty text.
      if (HWND label = zp::test::FindDescendant(box, 0xFFFF)) seen.text = zp::test::TextOf(label);
      {
        // Recorded under lock_ before the answer is sent, because Boxes reads the list from the
        // test's thread.
        std::lock_guard<std::mutex> hold(lock_);
        boxes_.push_back(seen);
      }
      // answer_ goes out as the WM_COMMAND ID, as if the control with that ID had been clicked.
      PostMessageA(box, WM_COMMAND, answer_, 0);
      // Waits for the box to close or hide before looking again, so one box is not recorded and
      // answered twice; the wait gives up after kHungMs.
      zp::test::WaitUntil([box] { return !IsWindow(box) || !IsWindowVisible(box); }, zp::test::kHungMs);
    }
  });
}

BoxAnswerer::~BoxAnswerer() {
  stop_ = true;
  // The thread checks stop_ only at the top of its loop, so join may first wait out a wait already
  // under way.
  thread_.join();
}

std::vector<BoxAnswerer::Box> BoxAnswerer::Boxes() {
  std::lock_guard<std::mutex> hold(lock_);
  // Returns a copy, so callers can use it while the thread keeps appending.
  return boxes_;
}

::testing::AssertionResult BoxAnswerer::WaitForBoxes(size_t count, DWORD timeout_ms) {
  // Each poll's message lists every box answered so far as caption|text, so a timeout shows what
  // was seen.
  return zp::test::WaitUntil(
      [this, count] {
        const std::vector<Box> boxes = Boxes();
        ::testing::AssertionResult answer = zp::test::Seen(boxes.size() >= count)
                                            << boxes.size() << " boxes answered";
        for (const Box& box : boxes) answer << "\n" << box.caption << "|" << box.text;
        return answer;
      },
      timeout_ms);
}

namespace {

bool AgentEndpointExists() {
  // Opening the mailslot for writing succeeds only while a process holds it open, so an open that
  // fails reads as no agent.
  HANDLE slot = CreateFileA("\\\\.\\mailslot\\Kel0002.zp2", GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (slot == INVALID_HANDLE_VALUE) return false;
  CloseHandle(slot);
  return true;
}

}  // namespace

::testing::AssertionResult WaitForAgentEndpoint(DWORD timeout_ms) {
  return zp::test::WaitUntil(
      [] { return zp::test::Seen(AgentEndpointExists()) << "the agent's mailslot is not open"; },
      timeout_ms, 100);
}

::testing::AssertionResult WaitForAgentGone(DWORD timeout_ms) {
  // The process must end first, and then the mailslot gets its own timeout_ms, so the whole wait
  // can take up to twice timeout_ms.
  if (!WaitUntilProcessGone("QNAgntNT.exe", timeout_ms))
    return zp::test::Seen(false) << "an agent process still runs";
  return zp::test::WaitUntil(
      [] { return zp::test::Seen(!AgentEndpointExists()) << "the agent's mailslot is still open"; },
      timeout_ms, 100);
}

bool RestartWine() {
  zp::test::ChildProcess wineboot;
  if (!wineboot.Start("\"" + SystemFolder() + "wineboot.exe\" -r")) return false;
  // Fails when wineboot.exe cannot start from the system folder or when Finish returns -1.
  return wineboot.Finish(120000) != -1;
}

std::string PendingRenames() {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_READ, &handle) != ERROR_SUCCESS)
    return std::string();
  // 32768 wide characters. A larger value fails the query and is reported as empty, like a missing
  // value.
  std::wstring data(32768, L'\0');
  DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t)), type = 0;
  const LONG error = RegQueryValueExW(handle, L"PendingFileRenameOperations", nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(handle);
  if (error != ERROR_SUCCESS) return std::string();
  std::string text;
  // The data is narrowed character by character: the NULs between names stay, and each character
  // from 0x80 up becomes '?'.
  for (size_t i = 0; i < size / sizeof(wchar_t); ++i)
    text += data[i] < 0x80 ? static_cast<char>(data[i]) : '?';
  return text;
}

}  // namespace zp::setup::test
