// The window messages the manager engine posts: notices to the client windows (WPARAM
// names the printer) and the requests it posts to its own manager window.
#pragma once

#include <cstdint>

namespace zp::engine_message {

inline constexpr uint32_t kClose = 0x1401;
inline constexpr uint32_t kPrinterAdded = 0x1402;
inline constexpr uint32_t kPrinterRenamed = 0x1403;  // gone from the spooler or no longer monitored
inline constexpr uint32_t kStatusChanged = 0x1404;   // LPARAM: the status code
inline constexpr uint32_t kDeviceChanged = 0x1405;
inline constexpr uint32_t kDriverChanged = 0x1406;
inline constexpr uint32_t kPrinterChanged = 0x1407;
inline constexpr uint32_t kDeviceJobDeleted = 0x140F;
inline constexpr uint32_t kOptionsChanged = 0x1415;
inline constexpr uint32_t kPortChanged = 0x1416;

inline constexpr uint32_t kRegister = 0x1418;  // LPARAM: the window
inline constexpr uint32_t kReopenLink = 0x1429;
inline constexpr uint32_t kResubscribe = 0x142A;

}  // namespace zp::engine_message
