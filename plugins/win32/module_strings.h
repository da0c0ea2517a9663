// The string table of the plug-in's own module: every text of a plug-in comes from there,
// never from the family library a model plug-in delegates to.
#pragma once

#include <windows.h>

#include "plugins/portable/string_source.h"

namespace zp {

class ModuleStringSource : public StringSource {
 public:
  explicit ModuleStringSource(HMODULE module) : module_(module) {}
  int Load(uint32_t id, char* buffer, int length) const override;

 private:
  HMODULE module_;
};

}  // namespace zp
