// The limits of the spooler printers the agent monitors, in bytes without the terminating
// NUL. A printer beyond them is not monitored: clients cannot connect it (-1801).
#pragma once

#include <cstddef>

namespace zp {

inline constexpr size_t kMaxPrinterNameLength = 209;
// The driver's name fills the information block's 32-byte field whole.
inline constexpr size_t kMaxDriverNameLength = 31;
// The "Model" value of the driver's key under the agent's Drivers key.
inline constexpr size_t kMaxDriverModelLength = 31;
// A shared printer whose share name is longer has no name "\\computer\share" at the agent.
inline constexpr size_t kMaxShareNameForUnc = 12;

}  // namespace zp
