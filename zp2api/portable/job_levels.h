// The job and port records that ZX_EnumJobs, ZX_GetJob and ZX_EnumPorts copy out of a
// printer record, by the two-call protocol. They work on a record image under its read
// lock, which another process can write regardless: every count and entry is copied once
// (base/portable/shared_memory_copy.h) and only the copy used, every count is clamped,
// and the entries to return are chosen before anything is written, so the bytes written
// never exceed the size reported as needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zp2api/portable/shared_records.h"

namespace zp {

// Bytes of a job record of level 1, 2 (spooler jobs), 4 or 5 (printer-side jobs); 0 for
// any other level.
size_t JobLevelRecordSize(uint32_t level);

// ZX_EnumJobs over the record (capacity readable bytes, at least the record's size):
// levels 1 and 2 list the spooler job entries, 4 and 5 the printer-side entries whose port
// equals the selected port. *needed = record size × entries, *returned = 0 until written.
// No entries: 0. A size below needed: -122; a null buffer: -87; else the records and
// *returned = their number, result 0. A bad level or a record too short: -87 / -14.
int EnumJobRecords(const uint8_t* record, size_t capacity, uint32_t level, uint8_t* buffer,
                   size_t size, uint32_t* needed, uint32_t* returned);

// ZX_GetJob: the first entry with job_id (levels 4 and 5: on the selected port); none:
// -87. *needed = the record size; a size below it: -122; null buffer: -87; else 0.
int GetJobRecord(const uint8_t* record, size_t capacity, uint32_t job_id, uint32_t level,
                 uint8_t* buffer, size_t size, uint32_t* needed);

// The names of the comma-separated device port list (its field read within its size, and
// more than once: pass a private copy of a record's field):
// empty names are skipped, longer ones cut to 31 bytes at a character boundary.
std::vector<std::string> SplitPortList(const char* field, size_t field_size);

// ZX_EnumPorts at level 1: 32-byte entries, each a NUL-terminated name. *needed = 32 ×
// names; no names: 0 with needed and returned 0; size below needed: -122; null buffer:
// -87; else the entries and *returned.
int PackPortNames(const std::vector<std::string>& names, uint8_t* buffer, size_t size,
                  uint32_t* needed, uint32_t* returned);
inline constexpr size_t kPortEntrySize = 32;

}  // namespace zp
