// The job-language converter library XkdParse.dll as the job-language device's XkdParser.
// Loaded once per agent process by full path (LoadDeviceLibrary), with its two exports
// bound by name; freed when the agent ends. While it is not loaded every conversion fails
// as a bad argument (the device answers -87).
#pragma once

#include <windows.h>

#include "agent/portable/xkd_parser_seam.h"
#include "contracts/win32/xkdparse_exports.h"

namespace zp {

class XkdParseLibrary final : public XkdParser {
 public:
  ~XkdParseLibrary() override { Unload(); }
  // 0, or the negated last error when the library or an export is missing (the library is
  // then freed again).
  int32_t Load();
  void Unload();
  bool IsLoaded() const { return module_ != nullptr; }

  uint32_t BuildText(const PropertyList* lists, uint32_t count, uint32_t option,
                     std::string* text) override;
  uint32_t ParseText(const char* text, uint32_t length, uint32_t option, PropertyList** lists,
                     uint32_t* count) override;
  void FreeLists(PropertyList* lists, uint32_t count) override;

 private:
  HMODULE module_ = nullptr;
  XkdGetMailDataFn parse_ = nullptr;
  XkdGetXkdDataFn build_ = nullptr;
};

}  // namespace zp
