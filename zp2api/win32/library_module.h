// The module handle of ZP2api.dll itself (for its string table and its folder), kept from
// the library's attach.
#pragma once

#include <windows.h>

namespace zp {

HMODULE LibraryModule();

}  // namespace zp
