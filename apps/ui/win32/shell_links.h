// Shell links (*.lnk files) through the shell's link object: create one, read the target
// of one without any user interface, and list those of a folder. The calling thread must
// have COM initialised (ComApartment). Paths are code page 932 texts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zp::ui {

// Creates (or replaces) the link file link_path pointing to target, with description
// (may be empty); the result of saving it, or of the step that failed before.
HRESULT CreateShellLink(const std::string& link_path, const std::string& target,
                        const std::string& description);

// The target path of link_path, resolved without user interface; false when the file is
// not a link the shell can load.
bool ReadShellLinkTarget(const std::string& link_path, std::string* target);

// The file names (without folder) of the *.lnk files directly in folder.
std::vector<std::string> ShellLinksIn(const std::string& folder);

}  // namespace zp::ui
