#include "porthelper/portable/client_sweep.h"

namespace zp::porthelper {

uint32_t SweepClients(ClientTable& table) {
  uint32_t live = 0;
  for (int slot = 0; slot < kClientSlots; ++slot) {
    const uint32_t process_id = table.ReadSlot(slot);
    if (process_id == 0) continue;
    if (table.IsAlive(process_id))
      ++live;
    else
      table.ClearSlotIfStill(slot, process_id);
  }
  if (live) table.StoreLiveCount(live);
  return live;
}

}  // namespace zp::porthelper
