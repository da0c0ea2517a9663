/*
 * Reads the stored printer list up to its first NUL, or all size bytes when there is none, and
 * appends each name with its comma.
 */
#include "setup/portable/installed_printers.h"

#include <cstring>

namespace zp::setup {

std::string InstalledPrinterText(const char* data, size_t size) {
  const void* nul = size ? std::memchr(data, '\0', size) : nullptr;
  return std::string(data, nul ? static_cast<const char*>(nul) - data : size);
}

std::string AppendInstalledPrinter(const std::string& list, const std::string& name) {
  return list + name + ",";
}

}  // namespace zp::setup
