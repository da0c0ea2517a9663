// The client side of the shared records: each call opens a record, locks it, copies what it
// needs and closes it again, so no lock is held on return (the lock waits are bounded, see
// zmap_file.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "zp2api/portable/list_record.h"

namespace zp {

// Reads the list record "Zerapath_EnumPrinters": 0, or -14 when it cannot be opened,
// locked or is not well formed.
int ReadListRecord(ListSnapshot* out);

// The manager window named by the list record, or null when there is none or it is not a
// window.
HWND ManagerWindowFromRecord();

// The line of a monitored printer: 0, -87 for an empty name, -14 when the list cannot be
// read, -1801 when printer is not listed under exactly that name.
int FindMonitoredPrinter(const char* printer, ListedPrinter* line);

using RecordVisitor = std::function<void(uint8_t* data, size_t capacity)>;

// Runs visit on the data area of printer's record under its read (or write) lock:
// 0, or -14 when the record cannot be opened or locked.
int ReadPrinterRecord(const char* printer, const RecordVisitor& visit);
int WritePrinterRecord(const char* printer, const RecordVisitor& visit);

}  // namespace zp
