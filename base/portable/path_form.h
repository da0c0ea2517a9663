// The form of a Windows file name, which decides what it is found through: a plain name
// through a folder the caller chooses, an absolute path as it stands, and every other form
// with a folder or drive in it through the current folder (or the current folder of its
// drive, or the current drive's root).
#pragma once

namespace zp {

enum class PathForm {
  kEmpty,      // null or ""
  kPlainName,  // no '\\', '/' or ':': "x.dll"
  kAbsolute,   // a drive letter, colon and '\\' or '/' ("C:\dir\x.dll", "C:/dir/x.dll"),
               // or a UNC path ("\\server\share\x.dll")
  kRelative,   // any other form with '\\', '/' or ':': "sub\x.dll", "..\x.dll", "C:x.dll",
               // "\x.dll", "/x.dll"
};

PathForm ClassifyPath(const char* path);

}  // namespace zp
