// The folder the system's libraries are loaded from: always by full path, from the folder in
// the manager program's App Paths value "Path", else from the folder of a given module;
// never through the system's search path.
#pragma once

#include <windows.h>

#include <string>

namespace zp {

// App Paths key of the manager program.
inline constexpr char kManagerAppPathKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QNADMIN.EXE";

// The "Path" folder when it is absolute ("X:\..." or "\\server\..."; a relative one would
// depend on the current directory), else the folder of module (null: the program). Ends
// in a backslash; empty when neither can be had.
std::string LibraryFolder(HMODULE module);

// The folder of module (null: the program), ending in a backslash; empty when its path
// cannot be had.
std::string ModuleFolder(HMODULE module);

// Loads the library file from LibraryFolder(module). file must be a plain file name: one
// with a folder or a drive in it ('\\', '/' or ':') would be found through the current
// folder, and is refused with ERROR_INVALID_NAME. Null, with the last error, when the
// library cannot be loaded (or no folder can be had: never through the search path).
HMODULE LoadFromLibraryFolder(HMODULE module, const char* file);

}  // namespace zp
