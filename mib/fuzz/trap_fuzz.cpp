// Trap datagrams come from any host: decode and convert them for the trap callback.
#include <cstddef>
#include <cstdint>

#include "mib/tests/test_modules.h"
#include "mib/portable/trap_delivery.h"

using namespace zp;

namespace {
void OnTrap(const DeviceAddressPair*, int32_t, uint16_t, MibObjectHandle, int32_t, int32_t, uint32_t,
            uint16_t count, MibRowEntry* rows, uintptr_t) {
  // A delivered trap must carry at least one row, and each row needs a value and no more than
  // kMaxIndexValues indexes.
  if (count == 0) __builtin_trap();
  for (uint16_t i = 0; i < count; ++i)
    if (!rows[i].value || rows[i].index_count > kMaxIndexValues) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh registry, community table and trace for each input, so no state carries over between
  // inputs.
  ModuleRegistry modules;
  test::AddTestModules(modules);
  CommunityTable communities;
  TraceLog trace(nullptr);
  int32_t last_error = 0;
  DeliverTrap(modules, communities, trace, last_error, nullptr, data, size, OnTrap, 0);
  return 0;
}
