// The time the manager engine's rules run on: whole seconds of calendar time. The Win32
// side reads the system clock; tests set the time by hand.
#pragma once

#include <cstdint>

namespace zp {

class EngineClock {
 public:
  virtual ~EngineClock() = default;
  virtual int64_t NowSeconds() const = 0;
};

}  // namespace zp
