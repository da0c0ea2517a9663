/*
 * Walks the client slots once, freeing each slot whose process has ended and counting the live
 * ones. The lock is taken for each word only, so a slot is read again before it is cleared. Any
 * lock wait that runs out stops the sweep as skipped.
 */
#include "porthelper/portable/client_sweep.h"

namespace zp::porthelper {

SweepOutcome SweepClients(ClientTable& table) {
  uint32_t live = 0;
  for (int slot = 0; slot < kClientSlots; ++slot) {
    const uint32_t index = kWordFirstClient + static_cast<uint32_t>(slot);
    if (!table.Lock(kClientTableLockWaitMs)) return {true, live};
    const uint32_t process_id = table.ReadWord(index);
    table.Unlock();
    if (process_id == 0) continue;
    if (table.IsAlive(process_id)) {
      ++live;
      continue;
    }
    if (!table.Lock(kClientTableLockWaitMs)) return {true, live};
    if (table.ReadWord(index) == process_id) table.WriteWord(index, 0);
    table.Unlock();
  }
  if (live) {
    if (!table.Lock(kClientTableLockWaitMs)) return {true, live};
    table.WriteWord(kWordLiveClients, live);
    table.Unlock();
  }
  return {false, live};
}

}  // namespace zp::porthelper
