#include "platform/local_port/local_port_standin.h"

#include <string>

#include "base/win32/registry_values.h"

namespace zp {
namespace {

std::string WithoutColon(const char* port) {
  std::string name = port ? port : "";
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

}  // namespace

bool StandInDeviceId(const char* port, char* out, uint32_t size, uint32_t* count) {
  const std::string name = WithoutColon(port);
  DWORD type = 0;
  DWORD bytes = size;
  if (!out || size == 0 || name.empty() ||
      ReadRegistryValue(HKEY_LOCAL_MACHINE, kStandInDeviceIdKey, name.c_str(), &type, out,
                        &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  // Ends the text inside the buffer: when the value filled all of it, its last byte gives way to
  // the NUL; with size 8 and bytes 8, the NUL goes to out[7].
  out[bytes < size ? bytes : size - 1] = '\0';
  *count = static_cast<uint32_t>(strnlen(out, size));
  return true;
}

HANDLE OpenPortByName(const char* port) {
  const std::string path = "\\\\.\\" + WithoutColon(port);
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace zp
