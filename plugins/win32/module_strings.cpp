/*
 * Reads the held module's string table through LoadStringA, refusing null or empty buffers.
 */
#include "plugins/win32/module_strings.h"

namespace zp {

int ModuleStringSource::Load(uint32_t id, char* buffer, int length) const {
  if (buffer == nullptr || length < 1) return 0;
  return LoadStringA(module_, id, buffer, length);
}

}  // namespace zp
