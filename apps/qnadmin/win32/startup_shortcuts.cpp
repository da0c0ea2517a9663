/*
 * Finds, creates and deletes the shortcuts in the user's Startup folder whose link target is a
 * given program. StartupFolder reads the folder path from the Shell Folders key. ForEachShortcutTo
 * walks the links there, reads each target and calls a visitor on case-insensitive matches, and
 * the visitor's result decides whether the walk goes on. The public functions are such visitors,
 * except that creation first checks for a match, so it never adds a second shortcut to the same
 * target.
 */
#include "apps/qnadmin/win32/startup_shortcuts.h"

#include <functional>
#include <optional>

#include "apps/qnadmin/win32/manager_settings.h"
#include "apps/ui/win32/shell_links.h"

namespace zp::qnadmin {
namespace {

constexpr char kShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Calls visit(file path) for every shortcut in the Startup folder whose target is target;
// visit returns false to end the walk.
void ForEachShortcutTo(const std::string& target,
                       const std::function<bool(const std::string&, const std::string&)>& visit) {
  const std::string folder = StartupFolder();
  // With no folder or no target nothing is visited: Find gives false and Delete gives
  // ERROR_SUCCESS.
  if (folder.empty() || target.empty()) return;
  for (const std::string& name : zp::ui::ShellLinksIn(folder)) {
    const std::string path = folder + "\\" + name;
    std::string link_target;
    // Links whose target cannot be read are passed over.
    if (!zp::ui::ReadShellLinkTarget(path, &link_target)) continue;
    if (lstrcmpiA(link_target.c_str(), target.c_str()) != 0) continue;
    if (!visit(path, name)) return;
  }
}

}  // namespace

std::string StartupFolder() {
  std::optional<std::string> folder =
      ReadText(HKEY_CURRENT_USER, kShellFoldersKey, "Startup", MAX_PATH);
  if (!folder) return std::string();
  while (!folder->empty() && folder->back() == '\\') folder->pop_back();
  return *folder;
}

bool FindStartupShortcut(const std::string& target) {
  bool found = false;
  ForEachShortcutTo(target, [&](const std::string&, const std::string&) {
    found = true;
    // The first match is enough, so the walk stops.
    return false;
  });
  return found;
}

LONG CreateStartupShortcut(const std::string& target, const std::string& name) {
  if (FindStartupShortcut(target)) return ERROR_ALREADY_EXISTS;
  const std::string folder = StartupFolder();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  // Makes the folder in case it is absent; a failure here is ignored and shows in the save result.
  CreateDirectoryA(folder.c_str(), nullptr);
  return zp::ui::CreateShellLink(folder + "\\" + name + ".lnk", target, "");
}

LONG DeleteStartupShortcuts(const std::string& target) {
  LONG result = ERROR_SUCCESS;
  ForEachShortcutTo(target, [&](const std::string& path, const std::string&) {
    // A successful delete keeps the walk going; the first failure ends it with its error.
    if (DeleteFileA(path.c_str())) return true;
    result = static_cast<LONG>(GetLastError());
    return false;
  });
  return result;
}

void RemoveStrayShortcuts(const std::string& program) {
  const std::string kept = std::string(kStartupShortcutName) + ".lnk";
  ForEachShortcutTo(program, [&](const std::string& path, const std::string& name) {
    // The kept name matches without regard to case; any other match is deleted, and a failed
    // delete ends the walk.
    if (lstrcmpiA(name.c_str(), kept.c_str()) == 0) return true;
    return DeleteFileA(path.c_str()) != 0;
  });
}

}  // namespace zp::qnadmin
