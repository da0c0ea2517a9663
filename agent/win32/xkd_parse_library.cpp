/*
 * Binds the converter library's two exports on the first successful Load and forwards every
 * conversion through them. Load returns 0 at once when a module is already held. If either export
 * fails to bind, the module is freed and both pointers are cleared, so the object stays unloaded.
 * BuildText and ParseText return 1 while unbound.
 */
#include "agent/win32/xkd_parse_library.h"

#include "agent/win32/device_libraries.h"
#include "contracts/win32/global_property_lists.h"

namespace zp {

int32_t XkdParseLibrary::Load() {
  if (module_) return 0;
  HMODULE module = LoadDeviceLibrary(kXkdParseLibrary);
  if (!module) return -static_cast<int32_t>(GetLastError());
  parse_ = reinterpret_cast<XkdGetMailDataFn>(
      reinterpret_cast<void*>(GetProcAddress(module, kXkdGetMailDataName)));
  build_ = reinterpret_cast<XkdGetXkdDataFn>(
      reinterpret_cast<void*>(GetProcAddress(module, kXkdGetXkdDataName)));
  if (!parse_ || !build_) {
    const DWORD error = GetLastError();
    FreeLibrary(module);
    parse_ = nullptr;
    build_ = nullptr;
    // GetLastError can be zero here, so ERROR_PROC_NOT_FOUND is used instead to keep the failure
    // result negative rather than 0.
    return -static_cast<int32_t>(error ? error : ERROR_PROC_NOT_FOUND);
  }
  module_ = module;
  return 0;
}

void XkdParseLibrary::Unload() {
  if (!module_) return;
  FreeLibrary(module_);
  module_ = nullptr;
  parse_ = nullptr;
  build_ = nullptr;
}

uint32_t XkdParseLibrary::BuildText(const PropertyList* lists, uint32_t count, uint32_t option,
                                    std::string* text) {
  if (!build_) return 1;
  uint32_t length = 0;
  char* built = nullptr;
  const uint32_t r = build_(count, lists, &length, &built, option);
  if (r == 0 && built) text->assign(built, length);
  if (built) GlobalFreeLocked(built);
  // A zero result with no buffer counts as failure 1; the library's buffer is freed whether or not
  // the call succeeded.
  return r == 0 && !built ? 1 : r;
}

uint32_t XkdParseLibrary::ParseText(const char* text, uint32_t length, uint32_t option,
                                    PropertyList** lists, uint32_t* count) {
  *lists = nullptr;
  *count = 0;
  if (!parse_) return 1;
  uint32_t unconsumed = 0;
  return parse_(length, text, &unconsumed, count, lists, option);
}

void XkdParseLibrary::FreeLists(PropertyList* lists, uint32_t count) {
  FreeGlobalPropertyLists(lists, count);
}

}  // namespace zp
