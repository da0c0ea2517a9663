/*
 * Carries out the uninstaller's steps in the order Run calls them: Initialise, CloseSuite and
 * MoveFilesAside must each succeed, then the generic uninstaller's outcome selects FinishRemoval
 * or PutFilesBack. Initialise sets nt_ and admin_, which later steps read to choose between the NT
 * and Windows 95/98 paths and to decide which failures are shown. StopAgentService records in
 * service_was_running_ whether the cancelled path restarts the service. MoveFilesAside fills
 * temporary_copies_ and installed_paths_ in step; FinishRemoval deletes the copies and
 * PutFilesBack walks both lists pairwise.
 */
#include "setup/win32/uninstaller.h"

#include <windows.h>

#include <cstring>

#include "contracts/portable/install_settings.h"
#include "setup/portable/uninstall_rules.h"
#include "setup/win32/process_wait.h"
#include "setup/win32/setup_system.h"

namespace zp::setup {
namespace {

constexpr char kInformation[] = "Zerapath ｱﾝｲﾝｽﾄｰﾗ -- 情報";
constexpr char kWarning[] = "Zerapath ｱﾝｲﾝｽﾄｰﾗ -- 警告";
constexpr char kProblem[] = "Zerapath ｱﾝｲﾝｽﾄｰﾗ -- 問題";
constexpr char kDriversKey[] = "SOFTWARE\\Kelvo\\Zerapath\\Drivers";
constexpr char kAdminFilesKey[] = "SOFTWARE\\Kelvo\\Zerapath\\Install\\AdminFiles";
constexpr char kUninstallerName[] = "ZP2Unins.exe";
// How long the agent's service may take to stop, and its " -remove" to end.
constexpr DWORD kServiceStopLimitMs = 30000;
constexpr DWORD kAgentRemoveLimitMs = 120000;

// A system file's name and the name it is renamed to in the same folder before its deletion is
// scheduled for the next restart.
struct AsideFile {
  const char* name;
  const char* aside;
};
// System files of Windows NT, each renamed aside and deleted at the next restart.
const AsideFile kNtSystemFiles[] = {{"QNAgntNT.exe", "$NAgntNT.000"}, {"Xkdparse.dll", "$kdparse.000"},
                                    {"QnqbtNT.dll", "$nqbtNT.000"},   {"QnportNT.exe", "$nportNT.000"},
                                    {"QNlmc.dll", "$Nlmc.000"}};
// Files that the setup library may have left in numbered aside copies.
const char* const kNumberedAsideFiles[] = {"QNapi.dll", "QnqbtNT.dll", "QnportNT.exe", "QNlmc.dll"};
const char* const k95SystemFiles[] = {"Xkdparse.dll", "QNAgnt95.exe", "Qnqbt95.dll", "Qnport95.exe"};

void Inform(const std::string& text) { ShowMessage(text, kInformation, MB_OK | MB_ICONINFORMATION); }

// Starts program with command_line and waits for it: false when it could not start.
bool RunAndWait(const std::string& program, const std::string& command_line, DWORD limit_ms) {
  std::string line = command_line;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  // The wait's result is ignored: once limit_ms passes the program may still be running and true
  // is still returned.
  WaitForSingleObject(process.hProcess, limit_ms);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The string data of every value of key, in enumeration order; false when a value is not
// a string.
bool StringValues(HKEY root, const char* key, std::vector<std::string>* values) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return true;
  bool all_strings = true;
  for (DWORD index = 0;; ++index) {
    char name[256];
    // Both lengths are reset each round because the enumeration overwrites them; a name longer
    // than 255 characters ends the walk like the end of the list.
    DWORD name_length = sizeof(name), type = 0, size = 0;
    if (RegEnumValueA(handle, index, name, &name_length, nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      break;
    // The first non-string value stops the walk with false; values gathered before it stay in
    // *values.
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      all_strings = false;
      break;
    }
    std::string text;
    // Each value is read again by name so its length is not bounded here; a value that fails this
    // read is skipped.
    if (ReadRegistryText(root, key, name, &text)) values->push_back(text);
  }
  RegCloseKey(handle);
  return all_strings;
}

}  // namespace

void Uninstaller::Error(const std::string& step) {
  ShowMessage("Error : " + step, kProblem, MB_OK | MB_ICONHAND);
}

// An outcome of -1 ends the run after that step's own message, with neither branch taken.
void Uninstaller::Run() {
  if (!Initialise() || !CloseSuite() || !MoveFilesAside()) return;
  const int outcome = RunGenericUninstaller();
  if (outcome == 1) {
    FinishRemoval();
  } else if (outcome == 0) {
    PutFilesBack();
    // On Windows 95/98 the agent was a window closed in CloseSuite, so the user is only told how
    // to restart it; on NT the service is started again only when StopAgentService stopped it.
    if (!nt_)
      Inform("Zerapath ｻｰﾋﾞｽが停止しました。ｻｰﾋﾞｽを再開させるには、\n"
             "「Zerapath Managerのﾌﾟﾛﾊﾟﾃｨ」でｻｰﾋﾞｽを開始させてください。");
    else if (service_was_running_)
      StartAgentService();
  }
}

// The Drivers key is required on every platform. Windows 95/98 passes with no rights check; NT
// below major version 4 and any other platform are refused. On NT, full access to the Winlogon key
// sets admin_ and passes; other users pass only when the install key exists and ModuleAdmin is
// unreadable or not on according to ModuleAdminIsOn.
bool Uninstaller::Initialise() {
  if (!RegistryKeyExists(HKEY_LOCAL_MACHINE, kDriversKey)) {
    Error("ZP2UInitialized( RegOpenKeyEx )");
    return false;
  }
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExA(&version)) {
    Error("ZP2UInitialized( GetVersionEx )");
    return false;
  }
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    nt_ = false;
    return true;
  }
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    Error("Windows95/98、WindowsNT以外では起動できません。");
    return false;
  }
  if (version.dwMajorVersion < 4) {
    Error("WindowsNT4.0より前のﾊﾞｰｼﾞｮﾝでは、ｱﾝｲﾝｽﾄｰﾗは起動できません。");
    return false;
  }
  nt_ = true;
  admin_ = KeyOpensWithFullAccess(HKEY_LOCAL_MACHINE,
                                  "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
  if (admin_) return true;
  if (!RegistryKeyExists(HKEY_LOCAL_MACHINE, kInstallKey)) {
    Error("ﾚｼﾞｽﾄﾘｷｰが見つかりません。\nﾚｼﾞｽﾄﾘが壊れている可能性があります。");
    return false;
  }
  std::string module_admin;
  if (ReadRegistryText(HKEY_LOCAL_MACHINE, kInstallKey, "ModuleAdmin", &module_admin) &&
      ModuleAdminIsOn(module_admin.data(), module_admin.size())) {
    ShowMessage("Zerapath をｱﾝｲﾝｽﾄｰﾗするには、権限が不足しています。\nｼｽﾃﾑ管理者に問い合わせてください。",
                kWarning, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

// On NT the result is that of stopping the service. On Windows 95/98 the step always succeeds: a
// manager process that does not end only brings a notice, and the agent window is closed and
// waited for without checking the result.
bool Uninstaller::CloseSuite() {
  CloseSuiteWindows();
  if (nt_) return StopAgentService();
  if (!WaitUntilProcessGone("QNADMIN.EXE"))
    Inform(std::string("QNADMIN.EXE") +
           "プロセスがまだ動作している可能性があり、\n削除に失敗するかもしれません。");
  CloseWindowsOf(kWindows95AgentClass, kWindows95AgentTitle);
  WaitUntilProcessGone("QNAGNT95.EXE");
  return true;
}

bool Uninstaller::StopAgentService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) {
    Error("ZP2UStopService( OpenSCManager )");
    return false;
  }
  SC_HANDLE service = OpenServiceA(manager, kAgentServiceName, SERVICE_QUERY_STATUS | SERVICE_STOP);
  if (!service) {
    const DWORD error = GetLastError();
    CloseServiceHandle(manager);
    // A service that is not installed has nothing to stop and counts as success.
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return true;
    Error("ZP2UStopService( OpenService )");
    return false;
  }
  bool ok = true;
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service, &status)) {
    Error("ZP2UStopService( QueryServiceStatus )");
    ok = false;
  } else if (status.dwCurrentState != SERVICE_STOPPED) {
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      Error("ZP2UStopService( ControlService )");
      ok = false;
    } else {
      // Set only once the stop control was accepted, so a service that was already stopped is not
      // started again on cancel.
      service_was_running_ = true;
      // The files the service holds are moved next: give it a bounded time to end.
      const DWORD start = GetTickCount();
      while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
             GetTickCount() - start < kServiceStopLimitMs)
        Sleep(200);
    }
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok;
}

bool Uninstaller::MoveFilesAside() {
  const std::string step = nt_ ? "ZP2UMoveAddFileNT" : "ZP2UMoveAddFile95";
  if (!RegistryKeyExists(HKEY_LOCAL_MACHINE, kDriversKey) ||
      !RegistryKeyExists(HKEY_LOCAL_MACHINE, kInstallKey)) {
    Error(step + "( RegOpenKeyEx )");
    return false;
  }
  std::string installed;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kInstallKey, "InstalledPath", &installed) ||
      installed.empty()) {
    Error(step + "( ｲﾝｽﾄｰﾙ先ﾊﾟｽ )");
    return false;
  }
  installed = JoinPath(installed, "");
  const std::string temp = TempFolder();
  if (temp.empty()) {
    Error(step + "( GetTempPath )");
    return false;
  }
  std::vector<std::string> resources;
  // The Resource value of every driver subkey that has one, FirstInst (left empty when unreadable)
  // and, on NT, the AdminFiles values feed FilesToMoveAside, which decides the names.
  for (const std::string& driver : RegistrySubkeys(HKEY_LOCAL_MACHINE, kDriversKey)) {
    std::string resource;
    const std::string key = std::string(kDriversKey) + "\\" + driver;
    if (ReadRegistryText(HKEY_LOCAL_MACHINE, key.c_str(), "Resource", &resource))
      resources.push_back(resource);
  }
  std::string first_installed;
  ReadRegistryText(HKEY_LOCAL_MACHINE, kInstallKey, "FirstInst", &first_installed);
  std::vector<std::string> admin_files;
  if (nt_ && !StringValues(HKEY_LOCAL_MACHINE, kAdminFilesKey, &admin_files)) {
    ShowMessage("ﾚｼﾞｽﾄﾘの型ｴﾗ-", "ZP2UMoveAddFileNT()");
    return false;
  }
  for (const std::string& name : FilesToMoveAside(resources, first_installed, admin_files)) {
    const std::string copy = temp + name;
    const std::string original = installed + name;
    // Clears the attributes of an earlier copy so CopyFileA can overwrite it even when it is
    // read-only.
    if (PathExists(copy)) SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A file that cannot be copied is skipped and not recorded, so it is neither put back nor
    // deleted later. Example: installed path "C:\Prog\" and name "a.dll" copy "C:\Prog\a.dll" to
    // the temporary folder's "a.dll".
    if (!CopyFileA(original.c_str(), copy.c_str(), FALSE)) continue;
    if (!DeleteFileA(original.c_str())) {
      if (nt_)
        Inform(original + "Windowsがﾌｧｲﾙをｱｸﾃｨﾌﾞとしているため、\n削除できない可能性があります。");
      else
        Inform(original + "ﾌｧｲﾙが移動できません。");
    }
    // Recorded even when the original could not be deleted, so a cancel copies the saved file back
    // over it.
    temporary_copies_.push_back(copy);
    installed_paths_.push_back(original);
  }
  return true;
}

int Uninstaller::RunGenericUninstaller() {
  if (!RegistryKeyExists(HKEY_LOCAL_MACHINE, kInstallKey)) {
    Error("ｱﾝｲﾝｽﾄｰﾙ情報ｷｰが見つからないのでｱﾝｲﾝｽﾄｰﾙできません。");
    return -1;
  }
  std::string text;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kInstallKey, "UninstallString", &text)) {
    Error("ZP2UExecUninst( RegQueryValueEx )");
    return -1;
  }
  const UninstallCommand command = SplitUninstallString(text);
  // The user answers the generic uninstaller at their own pace: no time limit.
  if (!RunAndWait(command.program, command.command_line, INFINITE)) {
    Error("ZP2UExecUninst( CreateProcess ) ｺﾏﾝﾄﾞﾗｲﾝ=" + command.program);
    return -1;
  }
  // With the generic uninstaller ended, the registry traces it may have left are gathered and
  // SuiteWasRemoved decides between removed (1) and cancelled (0).
  InstallationTraces traces;
  traces.install_key = RegistryKeyExists(HKEY_LOCAL_MACHINE, kInstallKey);
  traces.version_value = ReadRegistryText(HKEY_LOCAL_MACHINE, kInstallKey, "Version");
  traces.version_key = RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\4.10");
  traces.user_key = RegistryKeyExists(HKEY_CURRENT_USER, kSuiteKey);
  traces.manager_app_path = RegistryKeyExists(
      HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QNADMIN.EXE");
  return SuiteWasRemoved(traces) ? 1 : 0;
}

void Uninstaller::FinishRemoval() {
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kSuiteKey);
  DeleteRegistryTree(HKEY_CURRENT_USER, kSuiteKey);
  for (const std::string& copy : temporary_copies_)
    if (!DeleteFileA(copy.c_str())) Inform("ZP2UDelete( " + copy + "ﾌｧｲﾙが削除できない )");
  // The generic uninstaller's helper, left in the Windows folder.
  const std::string windows_folder = WindowsFolder();
  // Without the Windows folder the removal ends here, before any system file is touched.
  if (windows_folder.empty()) {
    Error("ZP2UDelete( GetSystemDirectory )");
    return;
  }
  DeleteFileA((windows_folder + "ZP2UnIS.exe").c_str());
  const std::string system_folder = SystemFolder();
  if (system_folder.empty()) {
    Error("ZP2UDeleteNT( GetSystemDirectory )");
    return;
  }
  if (nt_) {
    RemoveNtFiles(system_folder);
  } else {
    for (const char* name : k95SystemFiles) DeleteFileA((system_folder + name).c_str());
  }
}

void Uninstaller::RemoveNtFiles(const std::string& system_folder) {
  // The agent is given two minutes to run " -remove"; whether it started or finished is not
  // checked.
  RunAndWait(system_folder + "QNAgntNT.exe", " -remove", kAgentRemoveLimitMs);
  for (const AsideFile& file : kNtSystemFiles) {
    const std::string path = system_folder + file.name;
    const std::string aside = system_folder + file.aside;
    if (!PathExists(path)) continue;
    // An aside file left by an earlier run is deleted so the rename can succeed; when the rename
    // fails the file stays in place and nothing is scheduled.
    DeleteFileA(aside.c_str());
    if (MoveFileA(path.c_str(), aside.c_str()))
      MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  if (!DeleteStartMenuEntries()) Error("ZP2UDeleteNT( ZP2UDeleteFolderNT )");
  for (const char* name : kNumberedAsideFiles) {
    // Tries every three-digit suffix from 000 to 099 in place of the extension: "QNapi.dll" with 7
    // gives "QNapi.007".
    for (int number = 0; number <= 99; ++number) {
      char digits[8];
      wsprintfA(digits, "%03d", number);
      std::string numbered = name;
      numbered.replace(numbered.size() - 3, 3, digits);
      const std::string path = system_folder + numbered;
      if (PathExists(path)) DeleteFileA(path.c_str());
    }
  }
  RemoveSelf(system_folder);
}

bool Uninstaller::DeleteStartMenuEntries() {
  constexpr char kShellFolders[] =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  if (!RegistryKeyExists(HKEY_LOCAL_MACHINE, kShellFolders)) {
    Error("ZP2UDeleteFolderNT( RegOpenKeyEx )");
    return false;
  }
  std::string programs;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs", &programs)) {
    Error("ZP2UDeleteFolderNT( RegQueryValueEx )");
    return false;
  }
  // The two shortcuts are deleted and the folder is removed only if that left it empty, since
  // RemoveDirectoryA fails on a folder with contents.
  const std::string folder = JoinPath(programs, "Zerapath for WindowsNT");
  DeleteFileA(JoinPath(folder, "Zerapath Manager.lnk").c_str());
  DeleteFileA(JoinPath(folder, "Zerapath Vistrel.lnk").c_str());
  RemoveDirectoryA(folder.c_str());
  return true;
}

// The uninstaller's own file is renamed aside after any earlier aside copy is deleted, and the
// renamed file is scheduled for deletion at restart; a failed scheduling is shown only when admin_
// is set.
void Uninstaller::RemoveSelf(const std::string& system_folder) {
  const std::string self = system_folder + kUninstallerName;
  const std::string aside = system_folder + "$P2Unins.000";
  DeleteFileA(aside.c_str());
  if (!MoveFileA(self.c_str(), aside.c_str())) {
    Error("ZP2UDelUninstNT( " + self + " -> " + aside + " )");
    return;
  }
  if (!MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) && admin_)
    Error("ZP2UDelUninstNT( " + aside + " -> NULL )");
}

// Walks both lists by index; a copy that cannot be put back stays in the temporary folder without
// a message, and only a failed delete after a successful copy back is reported.
void Uninstaller::PutFilesBack() {
  for (size_t i = 0; i < temporary_copies_.size(); ++i) {
    const std::string& copy = temporary_copies_[i];
    if (CopyFileA(copy.c_str(), installed_paths_[i].c_str(), FALSE) && !DeleteFileA(copy.c_str()))
      Inform(copy + "ﾌｧｲﾙが元に戻せません。");
  }
}

void Uninstaller::StartAgentService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) {
    Error("ZP2UStartService()-> SCM にｱｸｾｽ出来ません。");
    return;
  }
  SC_HANDLE service = OpenServiceA(manager, kAgentServiceName, SERVICE_START);
  if (!service) {
    Error("ZP2UStartService( OpenService )");
  } else {
    if (!StartServiceA(service, 0, nullptr)) Error("ZP2UStartService( StartService )");
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

}  // namespace zp::setup
