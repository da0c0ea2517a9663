// Registry reads by the length the registry returns: a REG_SZ stored without its
// terminating NUL is read exactly, and a text ends at its first NUL. Keys are opened and
// closed for each access.
#pragma once

#include <windows.h>

#include <string>

namespace zp::ui {

// A REG_SZ or REG_EXPAND_SZ value of at most max_bytes bytes; false when it is missing,
// of another type or longer.
bool ReadRegistryText(HKEY root, const char* subkey, const char* name, size_t max_bytes,
                      std::string* text);
bool ReadRegistryDword(HKEY root, const char* subkey, const char* name, DWORD* value);
// Stores text as REG_SZ with its terminating NUL, creating the key when needed.
bool WriteRegistryText(HKEY root, const char* subkey, const char* name, const std::string& text);

}  // namespace zp::ui
