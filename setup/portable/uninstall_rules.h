// The uninstaller's decisions that need no system: how the generic uninstaller's command
// is split, which installed files are moved aside while it runs, and whether it removed
// the suite or the user cancelled.
#pragma once

#include <string>
#include <vector>

namespace zp::setup {

// `UninstallString` split where " -f" first occurs: the program before it and the command
// line from " -f" on; without " -f" the whole text is the program and the command line is
// empty.
struct UninstallCommand {
  std::string program;
  std::string command_line;
};
UninstallCommand SplitUninstallString(const std::string& text);

// A plain file name of the installation folder: not empty, not "." or "..", and without a
// path separator or drive colon ('\\', '/', ':'), read by CP932 characters so that a trail
// byte 0x5C is no separator. Registry values naming files are taken only when they are.
bool IsPlainFileName(const std::string& name);

// name appears in the comma-separated list, compared without regard to ASCII case.
bool NamedInList(const std::string& list, const std::string& name);

// The files moved aside during the generic uninstaller's run: "Readme.txt", each driver's
// `Resource` file not named in first_installed, then the admin files; each name once
// (without regard to case), names that are not plain file names left out.
std::vector<std::string> FilesToMoveAside(const std::vector<std::string>& resources,
                                          const std::string& first_installed,
                                          const std::vector<std::string>& admin_files);

// What the uninstaller finds after the generic uninstaller ended.
struct InstallationTraces {
  bool install_key = false;       // HKLM suite key\Install
  bool version_value = false;     // its value `Version`
  bool version_key = false;       // HKLM suite key\4.10
  bool user_key = false;          // HKCU suite key
  bool manager_app_path = false;  // App Paths\QNADMIN.EXE
};

// The suite counts as removed when any of the traces is gone; otherwise the user cancelled.
bool SuiteWasRemoved(const InstallationTraces& traces);

}  // namespace zp::setup
