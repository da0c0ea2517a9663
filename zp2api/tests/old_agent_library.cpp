// An agent access library of an older table version, for the manager's start tests: its
// QN_GetEntryPointsEx writes the size and version words, as the library does, and refuses
// the caller's version with -1150 (it knows only its own, 0x100, which no caller asks for).
#include <windows.h>

#include <cstdint>

#include "contracts/win32/qnapi_entry_points.h"

extern "C" {

int32_t WINAPI QN_GetEntryPointsEx(uint32_t, uint32_t size, QNEntryPoints* table) {
  if (table != nullptr && size >= 2 * sizeof(uint32_t)) {
    table->size = sizeof(QNEntryPoints);
    table->version = 0x100;
  }
  return -1150;
}

}  // extern "C"
