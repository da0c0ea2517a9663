/*
 * Wraps single registry value calls: each opens or creates the key, does one value call and closes
 * the key, returning the API's error code unchanged.
 */
#include "base/win32/registry_values.h"

namespace zp {

LONG WriteRegistryValue(HKEY root, const char* subkey, const char* value_name, DWORD type,
                        const void* data, DWORD size) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Creates the key when it is missing, so a write needs no earlier setup.
  LONG error = RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                               nullptr, &key, &disposition);
  if (error != ERROR_SUCCESS) return error;
  error = RegSetValueExA(key, value_name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return error;
}

LONG ReadRegistryValue(HKEY root, const char* subkey, const char* value_name, DWORD* type,
                       void* data, DWORD* size) {
  HKEY key = nullptr;
  // A missing key fails here with the open's error, which the tests see as ERROR_FILE_NOT_FOUND.
  LONG error = RegOpenKeyExA(root, subkey, 0, KEY_READ, &key);
  if (error != ERROR_SUCCESS) return error;
  error = RegQueryValueExA(key, value_name, nullptr, type, static_cast<BYTE*>(data), size);
  RegCloseKey(key);
  return error;
}

LONG DeleteRegistryValue(HKEY root, const char* subkey, const char* value_name) {
  HKEY key = nullptr;
  LONG error = RegOpenKeyExA(root, subkey, 0, KEY_WRITE, &key);
  if (error != ERROR_SUCCESS) return error;
  error = RegDeleteValueA(key, value_name);
  RegCloseKey(key);
  return error;
}

}  // namespace zp
