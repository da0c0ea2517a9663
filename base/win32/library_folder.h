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

// The "Path" folder when it is absolute ("X:\..." or "\\server\...", base/portable/
// path_form.h; a relative one would depend on the current directory), else the folder of
// module (null: the program). Ends in a backslash; empty when neither can be had.
std::string LibraryFolder(HMODULE module);

// The folder of module (null: the program), ending in a backslash; empty when its path
// cannot be had.
std::string ModuleFolder(HMODULE module);

// Loads the library file from LibraryFolder(module). file must be a plain file name: one
// with a folder or a drive in it ('\\', '/' or ':') would be found through the current
// folder, and is refused with ERROR_INVALID_NAME. Null, with the last error, when the
// library cannot be loaded (or no folder can be had: never through the search path).
HMODULE LoadFromLibraryFolder(HMODULE module, const char* file);

// Loads a library that a setting names: a plain file name from LibraryFolder(module), as
// LoadFromLibraryFolder does; an absolute path ("X:\..." or "\\server\...") as it stands,
// since an administrator who wrote one chose that file; any other form with a folder or a
// drive in it is refused with ERROR_INVALID_NAME, as it would be found through the current
// folder. Null, with the last error, when the library cannot be loaded.
HMODULE LoadFromLibraryFolderOrPath(HMODULE module, const char* file);

}  // namespace zp
