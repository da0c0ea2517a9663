// The exports that check an installation against the setup ini file and the registry, and
// that look for, list or delete the files the ini file names.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "contracts/portable/install_settings.h"
#include "setup/portable/recovery_text.h"
#include "setup/portable/setup_ini.h"
#include "setup/portable/uninstall_rules.h"
#include "setup/win32/setup_ini_reader.h"
#include "setup/win32/setup_system.h"
#include "setup/win32/zp2tools.h"

namespace zp::setup {
namespace {

constexpr char kMemoryError[] = "ﾒﾓﾘ確保に失敗";
constexpr char kDriversKey[] = "SOFTWARE\\Kelvo\\Zerapath\\Drivers";
constexpr char kRunServicesKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";

// One registry item to check under HKLM. A null value means only the key has to exist; otherwise
// the named value must be readable as text.
struct RegistryEntry {
  const char* key;
  const char* value;  // null: the key alone
};

// The registry an intact installation has (HKLM), apart from the Windows 95 agent's entry.
const RegistryEntry kInstallationEntries[] = {
    {"SOFTWARE\\Kelvo\\Zerapath\\4.10", nullptr},
    {"SOFTWARE\\Kelvo\\Zerapath\\QNAgnt", "PollingLevel"},
    {"SOFTWARE\\Kelvo\\Zerapath\\QNAgnt", "Trap"},
    {kInstallKey, "FirstInst"},
    {kInstallKey, "InstalledPath"},
    {kInstallKey, "UninstallString"},
    {kInstallKey, "Version"},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QNADMIN.EXE", "Path"},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zerapath Ver4.10", "DisplayName"},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zerapath Ver4.10", "UninstallString"},
};

// The installation folder's files: "Always-Files", then the file parts of "Install-Model".
std::optional<std::vector<std::string>> InstallationFiles(const char* ini_folder) {
  // If either section fails to read, the result is nullopt, and the reader has already shown its
  // message. Install-Model entries whose file part comes out empty are skipped, so the list may be
  // shorter than both sections together.
  auto always = ReadSetupSection(ini_folder, "Always-Files");
  if (!always) return std::nullopt;
  auto models = ReadSetupSection(ini_folder, "Install-Model");
  if (!models) return std::nullopt;
  for (const std::string& entry : *models) {
    const std::string file = InstallModelFile(entry);
    if (!file.empty()) always->push_back(file);
  }
  return always;
}

// A nonzero is_nt picks the NT list of system-folder files; zero picks the Windows 95 list.
const char* SystemSection(int is_nt) { return is_nt ? "SystemNT-Files" : "System95-Files"; }

// Passes only when every fixed entry is present. On Windows 95 the RunServices agent entry must
// also hold exactly that program name. For each Model-Name entry that splits, the Drivers subkey
// named by its model must hold a Model value equal to its name; entries that do not split are
// skipped. The check fails at the first miss.
bool RegistryCheck(int is_nt, const char* ini_folder) {
  for (const RegistryEntry& entry : kInstallationEntries) {
    if (entry.value ? !ReadRegistryText(HKEY_LOCAL_MACHINE, entry.key, entry.value)
                    : !RegistryKeyExists(HKEY_LOCAL_MACHINE, entry.key))
      return false;
  }
  if (!is_nt) {
    std::string agent;
    if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kRunServicesKey, "Zerapath Agent", &agent) ||
        agent != "QNAGNT95.EXE")
      return false;
  }
  auto models = ReadSetupSection(ini_folder, "Model-Name");
  if (!models) {
    ShowMessage(kMemoryError, "ZP2TCheckRegist()");
    return false;
  }
  for (const std::string& entry : *models) {
    std::string model, name, stored;
    if (!SplitModelName(entry, &model, &name)) continue;
    const std::string key = std::string(kDriversKey) + "\\" + model;
    if (!ReadRegistryText(HKEY_LOCAL_MACHINE, key.c_str(), "Model", &stored) || stored != name)
      return false;
  }
  return true;
}

bool InstalledFolder(std::string* folder) {
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kInstallKey, "InstalledPath", folder)) return false;
  *folder = JoinPath(*folder, "");
  return true;
}

bool FileCheck(int is_nt, const char* ini_folder, const std::string& installed) {
  auto always = ReadSetupSection(ini_folder, "Always-Files");
  // The system section is read only after Always-Files succeeded, so one message covers either
  // read failing.
  auto system = always ? ReadSetupSection(ini_folder, SystemSection(is_nt)) : std::nullopt;
  if (!system) {
    ShowMessage(kMemoryError, "ZP2TCheckFile()");
    return false;
  }
  // Each file must open for reading: Always-Files in the installation folder, and the system
  // section in the system folder. The first file that does not open fails the check.
  for (const std::string& file : *always)
    if (!FileOpensForReading(installed + file)) return false;
  const std::string system_folder = SystemFolder();
  if (system_folder.empty()) {
    ShowMessage("GetSystemDirectory()に失敗", "ZP2TCheckFile()");
    return false;
  }
  for (const std::string& file : *system)
    if (!FileOpensForReading(system_folder + file)) return false;
  return true;
}

// Every driver's plug-in file named by `Resource` is in the installation folder. A value
// that is not a plain file name would point outside the folder: it fails the check.
bool PluginCheck(const std::string& installed) {
  for (const std::string& driver : RegistrySubkeys(HKEY_LOCAL_MACHINE, kDriversKey)) {
    const std::string key = std::string(kDriversKey) + "\\" + driver;
    // The subkey was just listed, so this fails only when it disappeared in the meantime. A driver
    // without a Resource value is skipped rather than failed.
    if (!RegistryKeyExists(HKEY_LOCAL_MACHINE, key.c_str())) return false;
    std::string resource;
    if (!ReadRegistryText(HKEY_LOCAL_MACHINE, key.c_str(), "Resource", &resource)) continue;
    if (!IsPlainFileName(resource) || !FileOpensForReading(installed + resource)) return false;
  }
  return true;
}

}  // namespace
}  // namespace zp::setup

using namespace zp::setup;

// Returns 1 only when the registry, the recorded installation folder, the files and the plug-ins
// all check out, in that order. The first failing step returns 0.
extern "C" int WINAPI ZP2LogicalCheckDLL(int is_nt, const char* ini_folder) {
  if (!RegistryCheck(is_nt, ini_folder)) return 0;
  std::string installed;
  if (!InstalledFolder(&installed)) return 0;
  if (!FileCheck(is_nt, ini_folder, installed)) return 0;
  return PluginCheck(installed) ? 1 : 0;
}

extern "C" int WINAPI ZP2FileCheckDLL(const char* folder, const char* ini_folder) {
  auto files = InstallationFiles(ini_folder);
  if (!files || !folder) {
    ShowMessage(kMemoryError, "ZP2FileCheckDLL()");
    return 0;
  }
  // Returns 0 as soon as one listed file still opens in folder, and 1 when none does, including
  // when the list is empty.
  for (const std::string& file : *files)
    if (FileOpensForReading(JoinPath(folder, file))) return 0;
  return 1;
}

extern "C" int WINAPI ZP2FileDeleteDLL(const char* folder, const char* ini_folder) {
  auto files = InstallationFiles(ini_folder);
  if (!files || !folder) {
    ShowMessage(kMemoryError, "ZP2FileDeleteDLL()");
    return 0;
  }
  // Missing files are skipped and failed deletions are ignored, so any list that was read
  // successfully gives 1.
  for (const std::string& file : *files) {
    const std::string path = JoinPath(folder, file);
    if (PathExists(path)) DeleteFileA(path.c_str());
  }
  return 1;
}

extern "C" int WINAPI ZP2DispRecoverMsgDLL(const char* install_folder, const char* ini_folder,
                                           int is_nt) {
  auto files = InstallationFiles(ini_folder);
  if (!files || !install_folder) return 0;
  auto system = ReadSetupSection(ini_folder, SystemSection(is_nt));
  if (!system) return 0;
  const std::string folder = JoinPath(install_folder, "");
  std::vector<std::string> present, system_present;
  // Files that open for reading are listed as present. When the system folder cannot be found, no
  // system files are listed, and the call does not fail.
  for (const std::string& file : *files)
    if (FileOpensForReading(folder + file)) present.push_back(file);
  const std::string system_folder = SystemFolder();
  if (!system_folder.empty())
    for (const std::string& file : *system)
      if (FileOpensForReading(system_folder + file)) system_present.push_back(file);
  const std::string text = ComposeRecoveryText(
      folder, present, system_folder, system_present,
      "前回のアンインストール時に削除できなかたファイルが\n残っているため、復旧インストールを行います。\n"
      "なお、場合によっては、この復旧インストール後に、\n再度復旧インストールが必要になることがあります。");
  // The box appears only when the composed text is non-empty, and the export returns 1 either way.
  if (!text.empty()) ShowMessage(text, "情報", MB_OK | MB_ICONINFORMATION);
  return 1;
}
