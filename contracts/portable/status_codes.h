// Printer status code -> status flags word.
//
// Every device kind reports a numeric status code; the flags word derived from it
// (spooler PRINTER_STATUS_* bits plus this system's warning bit) travels with every status
// event. The agent and the client API library link this one table.
#pragma once

#include <cstdint>

namespace zp {

// The spooler's PRINTER_STATUS_* bits the programs read from a flags word.
inline constexpr uint32_t kStatusPaused = 0x1u;
inline constexpr uint32_t kStatusError = 0x2u;
inline constexpr uint32_t kStatusPaperOut = 0x10u;
inline constexpr uint32_t kStatusOffline = 0x80u;
inline constexpr uint32_t kStatusPrinting = 0x400u;
inline constexpr uint32_t kStatusNotAvailable = 0x1000u;
inline constexpr uint32_t kStatusWaiting = 0x2000u;
inline constexpr uint32_t kStatusProcessing = 0x4000u;
inline constexpr uint32_t kStatusInitializing = 0x8000u;
inline constexpr uint32_t kStatusWarmingUp = 0x10000u;
inline constexpr uint32_t kStatusPowerSave = 0x1000000u;
// This system's mark of a warning state, beside the spooler's PRINTER_STATUS_* bits.
inline constexpr uint32_t kStatusWarning = 0x80000000u;

// Online state values of property 0x10040.
inline constexpr uint32_t kOnlineStateOnline = 3;
inline constexpr uint32_t kOnlineStateOffline = 4;
inline constexpr uint32_t kOnlineStateUnknown = 5;

struct StatusCodeRange {
  uint32_t lowest;   // 0 ends the table
  uint32_t highest;  // inclusive
  uint32_t flags;
};

// Rows tried in order; the first whose range holds the code wins. Ends with a row whose
// lowest code is 0.
extern const StatusCodeRange kStatusCodeTable[];

// Flags word for a status code. online_state 3 clears the offline bit, 4 sets it, any other
// value leaves the table's flags. Code 0, or a code no row holds, gives 0.
uint32_t MapStatusCode(uint32_t code, uint32_t online_state);

}  // namespace zp
