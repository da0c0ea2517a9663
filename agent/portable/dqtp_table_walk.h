// The values a control-protocol printer keeps in tables (its software versions, flash and
// memory sizes, languages), read for one property of the method table by walking the
// table: a table query (method 8211) counts the entries, then blocks of at most ten
// entry queries (method 8212) read them, with a pause before every block. Flash and memory
// sizes first read every entry's name to select the entries they add up.
//
// Runs synchronously in a read of the control-protocol device's link work (on its work
// queue, never on the agent window's thread); the printer is reached through a
// DqtpTablePrinter, so the walk itself holds no lock and starts no thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agent/portable/dqtp_conversions.h"

namespace zp {

class DqtpTablePrinter {
 public:
  virtual ~DqtpTablePrinter() = default;
  // Runs `method` of the device object with these parameter bytes: 0 with the method's
  // result bytes, or the read's error.
  virtual int32_t ExecuteMethod(uint16_t method, const std::vector<uint8_t>& parameters,
                                std::vector<uint8_t>* results) = 0;
  // Waits before a block request.
  virtual void Pause(uint32_t milliseconds) = 0;
};

inline constexpr uint32_t kDqtpTablePauseMs = 100;
inline constexpr uint32_t kDqtpTableBlockEntries = 10;
// The most entries a walk reads: the count comes from the printer, and every block holds
// the device's work (and the worker thread it runs on) for at least the pause.
inline constexpr uint32_t kDqtpTableEntryLimit = 128;

// One entry of a block's answer.
struct DqtpTableEntry {
  uint32_t error = 0;
  uint32_t kind = 0;  // 1 a text, 2 a number (big-endian u32)
  std::vector<uint8_t> data;
};

// Method 8212's result: the continuation (2 bytes, handed back in the next block's request
// as they came), u16 count, then count entries, each laid out as method 8211's result
// (a 24-byte head whose big-endian u32 at 12, 16 and 20 are the error word, the kind and
// the data length, then the data, padded to a multiple of 4). False when the bytes end
// before the entries do.
bool ParseDqtpTableBlock(const uint8_t* bytes, size_t length, uint8_t continuation[2],
                         std::vector<DqtpTableEntry>* entries);

// Reads `property` (a row of the method table, dqtp_method_table.h) into `out`: 0, or
// the error of the request that failed (-30 for an answer that cannot be read) with the
// failure value "?". Versions (0x20002, 0x20003): 1 when an entry's text begins with
// "XR-201" or "XR-ES", else 2; sizes (0x20004-0x20006): the sum of the selected entries'
// numbers in kilobytes; languages (0x30060): one text per non-empty entry. A table with no
// (selected) entry gives the number 0.
int32_t ReadDqtpTableValue(uint32_t property, DqtpTablePrinter& printer, DqtpListValues* out);

}  // namespace zp
