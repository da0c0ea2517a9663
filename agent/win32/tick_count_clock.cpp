/*
 * Milliseconds since system start, wrapping after about 49.7 days.
 */
#include "agent/win32/tick_count_clock.h"

#include <windows.h>

namespace zp {

uint32_t TickCountClock::Now() { return GetTickCount(); }

}  // namespace zp
