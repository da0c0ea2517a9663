// What the device property work asks of a printer's plug-in and of the library's string
// table; the Win32 side answers through the plug-in loader and LoadString.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zp {

class PrinterPluginQueries {
 public:
  virtual ~PrinterPluginQueries() = default;
  // ZX_PropertySupport: nonzero when printer's model supports property id.
  virtual int PropertySupport(const std::string& printer, uint32_t id) = 0;
  // ZX_FindPaperSize: the name of a paper-size code, empty when none.
  virtual std::string PaperName(const std::string& printer, uint32_t code) = 0;
  // ZX_KindMailBox: nonzero when printer's model with memory_mb of memory has a mailbox.
  virtual int KindMailBox(const std::string& printer, int memory_mb) = 0;
};

class LibraryStrings {
 public:
  virtual ~LibraryStrings() = default;
  // The string id of the library's string table; nothing when it cannot be loaded.
  virtual std::optional<std::string> Load(uint32_t id) = 0;
};

}  // namespace zp
