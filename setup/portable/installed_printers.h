// The list of printers that setup has set up (`InstalledPrinter` under HKLM
// SOFTWARE\Kelvo\Zerapath+\4.10): each name followed by a comma, "A,B,". The list is read
// and written at whatever length it has grown to.
#pragma once

#include <cstddef>
#include <string>

namespace zp::setup {

// The stored value's text: data of size bytes, up to its first NUL.
std::string InstalledPrinterText(const char* data, size_t size);

// list with name and a comma appended.
std::string AppendInstalledPrinter(const std::string& list, const std::string& name);

}  // namespace zp::setup
