// The manager's shortcuts in the user's Startup folder (the Shell Folders value "Startup"):
// every "*.lnk" file there is resolved through the shell's link object without user
// interface, and its target compared with the program path without regard to case. The
// calling thread must have COM initialised.
#pragma once

#include <windows.h>

#include <string>

namespace zp::qnadmin {

// The user's Startup folder, without a trailing backslash; empty when unknown.
std::string StartupFolder();

// True when some shortcut there points to target.
bool FindStartupShortcut(const std::string& target);
// 183 (already exists) when a shortcut to target exists; else creates name + ".lnk"
// pointing to target, without description, and returns the result of saving it.
LONG CreateStartupShortcut(const std::string& target, const std::string& name);
// Deletes every shortcut pointing to target; the first failed delete ends the search and
// gives its error (0 otherwise).
LONG DeleteStartupShortcuts(const std::string& target);
// Deletes every shortcut to program that is not named "Zerapath Manager.lnk"; the first
// failed delete ends it.
void RemoveStrayShortcuts(const std::string& program);

}  // namespace zp::qnadmin
