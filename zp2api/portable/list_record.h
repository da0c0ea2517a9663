// The list record "Zerapath_EnumPrinters": the monitored printers, one line each
// ("%s\t%s\t%s\n": printer name, driver name, display name, sorted by printer name) after a
// 140-byte fixed part that carries the manager window's handle.
//
// ParseListRecord reads a record that another process can write, copying it once
// (base/portable/shared_memory_copy.h), and accepts the copy only when it is well formed; BuildListRecord writes one (the manager engine's side).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zp2api/portable/shared_records.h"

namespace zp {

struct ListedPrinter {
  std::string name;
  std::string driver;
  std::string display;
};

struct ListSnapshot {
  uint32_t manager_window = 0;
  std::vector<ListedPrinter> printers;  // in line order
};

// Reads the record at data (capacity readable bytes). False when the fixed part does not
// fit, bytes used or the line count is out of range, the text lacks its NUL within bytes
// used, a line does not have exactly three non-empty fields, a name does not fit a printer
// name, or the lines are fewer than the count says. Lines beyond the count are ignored.
bool ParseListRecord(const uint8_t* data, size_t capacity, ListSnapshot* out);

// The manager window's handle alone (word 8); false when the record is too short.
bool ListRecordWindow(const uint8_t* data, size_t capacity, uint32_t* window);

// The line of the printer whose name equals name (same length and bytes), or null.
const ListedPrinter* FindListedPrinter(const ListSnapshot& list, const char* name);

// The record image for printers: those with an empty field, a tab or line end in a field,
// or a name too long for a printer name are left out; the others are sorted by name
// (ASCII letters without regard to case, other bytes as they stand) and the first
// kMaxListedPrinters are listed. atoms (may be null) gives each listed printer's atom, in
// the order of printers. The image's size is its bytes used.
std::vector<uint8_t> BuildListRecord(const std::vector<ListedPrinter>& printers,
                                     uint32_t manager_window,
                                     const std::vector<uint16_t>* atoms = nullptr);

}  // namespace zp
