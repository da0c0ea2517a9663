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

// Requests of client processes to the manager window.
inline constexpr uint32_t kRefreshJobs = 0x140D;
inline constexpr uint32_t kRegister = 0x1418;    // LPARAM: the window
inline constexpr uint32_t kUnregister = 0x1419;  // LPARAM: the window
inline constexpr uint32_t kPrinterPaused = 0x141A;
inline constexpr uint32_t kPrinterResumed = 0x141B;
inline constexpr uint32_t kPrinterPurged = 0x141C;
inline constexpr uint32_t kJobControlledFirst = 0x141D;  // to kJobControlledLast: spooler jobs
inline constexpr uint32_t kJobControlledLast = 0x1420;
inline constexpr uint32_t kDeviceJobControlFirst = 0x1421;  // printer-side jobs
inline constexpr uint32_t kDeviceJobControlLast = 0x1426;
inline constexpr uint32_t kDeviceJobControlReread = 0x1424;  // from here on: properties reread
inline constexpr uint32_t kReadProperty = 0x1427;
inline constexpr uint32_t kSelectPort = 0x1428;
// The engine to its own manager window.
inline constexpr uint32_t kReopenLink = 0x1429;
inline constexpr uint32_t kResubscribe = 0x142A;
inline constexpr uint32_t kFetchDeviceJob = 0x142B;
// The private messages the manager window hands to the engine.
inline constexpr uint32_t kPrivateFirst = 0x1401;
inline constexpr uint32_t kPrivateLast = 0x142C;

}  // namespace zp::engine_message
