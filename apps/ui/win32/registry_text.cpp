/*
 * Reads text and number values through the base registry helpers and writes text back. A text is
 * kept only up to the length the registry reports, or to its first NUL if that comes sooner.
 */
#include "apps/ui/win32/registry_text.h"

#include <cstring>
#include <vector>

#include "base/win32/registry_values.h"

namespace zp::ui {

bool ReadRegistryText(HKEY root, const char* subkey, const char* name, size_t max_bytes,
                      std::string* text) {
  // The extra zeroed byte lies beyond max_bytes and size caps the read at max_bytes, so the buffer
  // always ends in NUL.
  std::vector<char> data(max_bytes + 1, '\0');
  DWORD type = 0, size = static_cast<DWORD>(max_bytes);
  if (ReadRegistryValue(root, subkey, name, &type, data.data(), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // strnlen is bounded by the size returned. A value stored as the 3 bytes "off" with no
  // terminator gives exactly "off", and an embedded NUL ends the text.
  size_t length = strnlen(data.data(), size);
  text->assign(data.data(), length);
  return true;
}

bool ReadRegistryDword(HKEY root, const char* subkey, const char* name, DWORD* value) {
  DWORD type = 0, data = 0, size = sizeof data;
  if (ReadRegistryValue(root, subkey, name, &type, &data, &size) != ERROR_SUCCESS) return false;
  // A value of another type, or a REG_DWORD of unexpected size, is refused and value is left
  // untouched.
  if (type != REG_DWORD || size != sizeof data) return false;
  *value = data;
  return true;
}

bool WriteRegistryText(HKEY root, const char* subkey, const char* name, const std::string& text) {
  return WriteRegistryValue(root, subkey, name, REG_SZ, text.c_str(),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace zp::ui
