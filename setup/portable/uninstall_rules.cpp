/*
 * Makes the uninstaller's decisions that need no system. It splits the uninstall command, checks
 * names by CP932 characters, matches comma lists without regard to case, builds the ordered aside
 * list and judges the traces left by the generic uninstaller. FilesToMoveAside applies
 * IsPlainFileName and NamedInList, so every name it returns has passed both rules.
 */
#include "setup/portable/uninstall_rules.h"

#include "base/portable/text_routines.h"

namespace zp::setup {

UninstallCommand SplitUninstallString(const std::string& text) {
  // The leading space keeps a "-f" inside a path from matching; the returned command line starts
  // with that space.
  const size_t at = text.find(" -f");
  if (at == std::string::npos) return {text, std::string()};
  return {text.substr(0, at), text.substr(at)};
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size();) {
    const size_t n = Cp932CharLength(name.data() + i, name.size() - i);
    if (n == 1 && (name[i] == '\\' || name[i] == '/' || name[i] == ':')) return false;
    i += n;
  }
  return true;
}

bool NamedInList(const std::string& list, const std::string& name) {
  size_t start = 0;
  // The <= lets the loop visit the empty item after a trailing comma, and makes an empty list one
  // empty item. For example, "a," yields "a" and then "".
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    // The length check comes first, so EqualTextIgnoreCase is handed only items of exactly the
    // name's length.
    if (end - start == name.size() &&
        EqualTextIgnoreCase(list.data() + start, end - start, name.c_str()))
      return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::string> FilesToMoveAside(const std::vector<std::string>& resources,
                                          const std::string& first_installed,
                                          const std::vector<std::string>& admin_files) {
  std::vector<std::string> files;
  auto add = [&files](const std::string& name) {
    if (!IsPlainFileName(name)) return;
    for (const std::string& known : files)
      if (EqualNamesIgnoreCase(known.c_str(), name.c_str())) return;
    files.push_back(name);
  };
  add("Readme.txt");
  for (const std::string& resource : resources)
    if (!NamedInList(first_installed, resource)) add(resource);
  for (const std::string& file : admin_files) add(file);
  return files;
}

// False only when all five traces are present.
bool SuiteWasRemoved(const InstallationTraces& traces) {
  return !traces.install_key || !traces.version_value || !traces.version_key ||
         !traces.user_key || !traces.manager_app_path;
}

}  // namespace zp::setup
