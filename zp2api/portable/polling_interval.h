// How often the manager engine reads the spooler: a slower computer is polled less often.
#pragma once

#include <cstdint>

namespace zp {

// The system kinds the client API library tells apart (ZX_OSType).
enum SystemKind : int { kSystemOther = 0, kSystemWindows95 = 1, kSystemWindowsNT = 2 };

// What the interval depends on: the system information and the physical memory.
struct ComputerInfo {
  int system_kind = kSystemOther;
  uint32_t processor_type = 0;   // decides on Windows 95 (386, 486, 586, ...)
  uint32_t processor_level = 0;  // decides elsewhere (3, 4, 5, 6, ...)
  uint64_t active_processor_mask = 0;
  uint64_t physical_memory_bytes = 0;
};

// Physical memory below this counts as small.
inline constexpr uint64_t kSmallMemoryBytes = 32000000;

// The polling interval in milliseconds: 20000 / 15000 for a 386 or 486 (small memory /
// otherwise), 5000 for two or more active processors, else 10000 / 7000.
uint32_t PollingIntervalMs(const ComputerInfo& computer);

}  // namespace zp
