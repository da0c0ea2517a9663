/*
 * Picks the spooler polling interval. An old processor (type 386 or 486 on Windows 95, level 3 or
 * 4 elsewhere) gets 20 s or 15 s by memory size; otherwise two active processors on a non-Windows
 * 95 system give 5 s; everything else gets 10 s or 7 s.
 */
#include "zp2api/portable/polling_interval.h"

#include <bit>

namespace zp {

uint32_t PollingIntervalMs(const ComputerInfo& computer) {
  bool small = computer.physical_memory_bytes < kSmallMemoryBytes;
  bool old_processor = computer.system_kind == kSystemWindows95
                           ? computer.processor_type == 386 || computer.processor_type == 486
                           : computer.processor_level == 3 || computer.processor_level == 4;
  if (old_processor) return small ? 20000 : 15000;
  if (computer.system_kind != kSystemWindows95 && std::popcount(computer.active_processor_mask) >= 2)
    return 5000;
  return small ? 10000 : 7000;
}

}  // namespace zp
