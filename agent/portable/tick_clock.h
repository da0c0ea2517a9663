// The agent's millisecond tick counter, behind an interface so that every time rule runs
// on an injected clock in the tests. The counter is 32 bits wide and wraps after about
// 49.7 days: compare ticks only through TickDifference.
#pragma once

#include <cstdint>

namespace zp {

class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual uint32_t Now() = 0;
};

// later - earlier as a signed 32-bit difference: right across the wrap as long as the two
// ticks lie less than 2^31 ms apart.
inline int32_t TickDifference(uint32_t later, uint32_t earlier) {
  return static_cast<int32_t>(later - earlier);
}

}  // namespace zp
