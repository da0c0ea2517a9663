// Registry value routines. Each returns the Win32 error itself (positive), or 0.
#pragma once

#include <windows.h>

namespace zp {

LONG WriteRegistryValue(HKEY root, const char* subkey, const char* value_name, DWORD type,
                        const void* data, DWORD size);
// *size gives the buffer's size and receives the value's size.
LONG ReadRegistryValue(HKEY root, const char* subkey, const char* value_name, DWORD* type,
                       void* data, DWORD* size);
LONG DeleteRegistryValue(HKEY root, const char* subkey, const char* value_name);

}  // namespace zp
