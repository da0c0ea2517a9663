// The printer records of levels 1 to 3 (ZX_EnumPrinters, ZX_GetPrinter), built from one
// snapshot per printer: the line of the list record and the values of the printer's
// record, copied once under its read lock. Sizing and filling work on the same snapshot,
// so what is written never exceeds the size reported as needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zp2api/portable/list_record.h"
#include "zp2api/portable/shared_records.h"

namespace zp {

// What the printer levels take from a printer record.
struct PrinterSnapshot {
  uint32_t category = 0, attributes = 0, spooler_job_count = 0, device_job_count = 0;
  uint32_t status_flags = 0, error_count_switch = 0, error_count = 0, status_code = 0;
  uint32_t printing_job_id = 0, sending_job_id = 0;
  std::string server_name, selected_port, monitor_command, options_text;
  std::string printing_document, printing_owner, sending_document, sending_owner;
};

// Copies the values out of a printer record at data (capacity readable bytes, at least
// the record's size); false when the record is too short. Counts are clamped to their
// maximum; texts are read within their fields.
bool ReadPrinterSnapshot(const uint8_t* data, size_t capacity, PrinterSnapshot* out);

// A listed printer with its record's snapshot; a printer whose record could not be read
// has an empty snapshot (zeros and empty texts).
struct PrinterEntry {
  ListedPrinter line;
  PrinterSnapshot record;
};

// Bytes of the fixed part of a level (1, 2 or 3); 0 for another level.
size_t PrinterLevelFixedSize(uint32_t level);

// Bytes that level needs for entries: all fixed parts, then every string with its NUL.
size_t PrinterLevelNeeded(uint32_t level, const std::vector<PrinterEntry>& entries);

// The two-call protocol over entries: *needed receives the size; a size below it gives
// kZxBufferTooSmall (-122), a null buffer kZxBadArgument (-87), a level other than 1 to 3
// -87; else the fixed parts (in entry order) and then the strings are written into buffer,
// whose address the string pointers take, and the result is 0.
int PackPrinterLevel(uint32_t level, const std::vector<PrinterEntry>& entries, uint8_t* buffer,
                     size_t size, uint32_t* needed);

}  // namespace zp
