// ZP2Unins: removes the suite together with the generic uninstaller named in
// `UninstallString`. It checks the system and the user's rights, closes the suite and stops
// the agent, moves the files the generic uninstaller must not see into the temporary
// folder, runs the generic uninstaller and waits for it, then either finishes the removal
// (registry trees, system files, the agent's service, Start-menu entries, itself, each
// deleted at the next restart where it may be in use) or, when the user cancelled, puts
// the files back and restarts the agent's service when it had been running.
//
// A step that fails shows "Error : " and the step's name under the problem caption and
// ends the program; the failures of the removal's sub-steps are shown and the removal goes
// on. Single-threaded; it blocks while the generic uninstaller and the agent's " -remove"
// run.
#pragma once

#include <string>
#include <vector>

namespace zp::setup {

// The title of the generic uninstaller's confirmation: while it is open a second
// uninstaller ends at once.
inline constexpr char kGenericConfirmationTitle[] = "ファイル削除の確認";

class Uninstaller {
 public:
  void Run();

 private:
  bool Initialise();
  bool CloseSuite();
  bool StopAgentService();
  bool MoveFilesAside();
  // 1: removed, 0: cancelled, -1: the step failed.
  int RunGenericUninstaller();
  void FinishRemoval();
  void RemoveNtFiles(const std::string& system_folder);
  bool DeleteStartMenuEntries();
  void RemoveSelf(const std::string& system_folder);
  void PutFilesBack();
  void StartAgentService();
  void Error(const std::string& step);

  bool nt_ = false;
  bool admin_ = false;
  bool service_was_running_ = false;
  // The temporary copies and, in the same order, the installed paths they came from.
  std::vector<std::string> temporary_copies_;
  std::vector<std::string> installed_paths_;
};

}  // namespace zp::setup
