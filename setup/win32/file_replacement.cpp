// The exports that copy and delete files, and that replace files which may be in use: the
// present file is renamed aside (a numbered name in the same folder) and deleted at the
// next restart, so that the new copy can take its place at once.
#include <windows.h>

#include <cstring>
#include <string>

#include "setup/portable/aside_names.h"
#include "setup/win32/setup_system.h"
#include "setup/win32/zp2tools.h"

namespace zp::setup {
namespace {

constexpr char kToolsCaption[] = "Zerapath DLLﾂｰﾙｽ";

bool ParametersValid(const char* folder, const char* file_name) {
  if (folder && file_name && AsideParametersValid(folder, file_name)) return true;
  ShowMessage("ﾊﾟﾗﾒｰﾀｴﾗｰ", kToolsCaption);
  return false;
}

enum class AsideResult { kRenamed, kRenameFailed, kScheduleFailed };

// Renames folder\file_name aside and schedules the aside file's deletion at the restart.
AsideResult SetAside(const std::string& folder, const std::string& file_name) {
  const AsideName aside = ChooseAsideName(
      file_name, [&folder](const std::string& name) { return PathExists(JoinPath(folder, name)); });
  if (aside.all_taken)
    ShowMessage(file_name +
                    "ﾌｧｲﾙのﾘﾈｰﾑ拡張子が最大数を超えたので、ｲﾝｽﾄｰﾙ終了後必ず再起動してください。",
                kToolsCaption, MB_OK | MB_ICONEXCLAMATION);
  const std::string path = JoinPath(folder, file_name);
  const std::string aside_path = JoinPath(folder, aside.name);
  if (!MoveFileA(path.c_str(), aside_path.c_str())) {
    ShowMessage(path + " -> " + aside_path + " ﾌｧｲﾙ名変更に失敗", kToolsCaption);
    return AsideResult::kRenameFailed;
  }
  if (!MoveFileExA(aside_path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    return AsideResult::kScheduleFailed;
  return AsideResult::kRenamed;
}

}  // namespace
}  // namespace zp::setup

using namespace zp::setup;

extern "C" int WINAPI ZP2DeleteFileNTDLL(const char* folder, const char* file_name) {
  if (!ParametersValid(folder, file_name)) return 0;
  if (!PathExists(JoinPath(folder, file_name))) return 1;
  if (SetAside(folder, file_name) == AsideResult::kScheduleFailed)
    ShowMessage(JoinPath(folder, file_name) + "ﾌｧｲﾙの MOVEFILE_DELAY_UNTIL_REBOOT 処理に失敗",
                kToolsCaption);
  return 1;
}

extern "C" int WINAPI ZP2MoveFileNTDLL(const char* source_folder, const char* file_name) {
  if (!ParametersValid(source_folder, file_name)) return 0;
  const std::string system_folder = SystemFolder();
  if (system_folder.empty()) {
    ShowMessage("GetSystemDirectory()に失敗", kToolsCaption);
    return 0;
  }
  const std::string target = system_folder + file_name;
  const std::string source = JoinPath(source_folder, file_name);
  // A failed rename leaves the old file in place; the copy below then fails and says so.
  if (PathExists(target)) SetAside(system_folder, file_name);
  if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
    ShowMessage(source + " -> " + target + " ﾌｧｲﾙｺﾋﾟｰに失敗", kToolsCaption);
    return 0;
  }
  return 1;
}

extern "C" int WINAPI ZP2FileCopyAttrDLL(const char* source, const char* target,
                                         int fail_if_exists) {
  if (!source || !target) return 0;
  if (PathExists(target)) SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
  if (!CopyFileA(source, target, fail_if_exists)) return 0;
  SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
  return 1;
}

extern "C" int WINAPI ZP2FileCopyDLL(const char* source, const char* target, int fail_if_exists) {
  if (!source || !target) return 0;
  return CopyFileA(source, target, fail_if_exists) ? 1 : 0;
}

extern "C" int WINAPI ZP2TDeleteFileDLL(const char* path) {
  if (path && DeleteFileA(path)) return 1;
  ShowMessage(std::string(path ? path : "") + "ﾌｧｲﾙ削除に失敗", "ZP2TDeleteFile()");
  return 0;
}
