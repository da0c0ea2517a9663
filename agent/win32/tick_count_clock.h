// The agent's tick clock on Win32: GetTickCount.
#pragma once

#include "agent/portable/tick_clock.h"

namespace zp {

class TickCountClock final : public TickClock {
 public:
  uint32_t Now() override;
};

}  // namespace zp
