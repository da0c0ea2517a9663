// The property reads of the SNMP device: the operation table that names, for each
// property id a client may ask for, the read that answers it, and the paper-name codes of
// the cassette sizes. The reads themselves are members of QNMibDevice
// (mib_property_reads.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "agent/portable/device.h"

namespace zp {

// The reads, in the order of the table's rows.
enum MibReadRow : uint32_t {
  kMibReadVariable = 0,  // a job-language variable through the private MIB's name/value pair
  kMibReadMemory = 1,    // the RAM total of the storage table
  kMibReadToner = 2,     // a colorant's level
  kMibReadOption = 3,    // duplex unit, output option, input names
  kMibReadStatus = 4,    // model name, status code, error code, online state
};

// A row of the table: its property entries and its read. The table ends with a row whose
// count is 0.
struct MibOperationRow {
  const DeviceOperationEntry* entries;
  uint32_t count;
  MibReadRow read;
};
extern const MibOperationRow kMibOperationTable[];

// The row and the property's name (null for rows without names) for an id; false when no
// row has it.
bool FindMibOperation(uint32_t id, MibReadRow* row, const char** name);

// The paper-size code of a printer's paper name: false when the name has none. Names are
// compared case-sensitively; a name ending in "R" (rotated) has the code of the name
// without it.
bool MibPaperCode(const std::string& name, uint32_t* code);

// Property ids the reads treat specially.
inline constexpr uint32_t kMibCassette1Size = 0xE1;
inline constexpr uint32_t kMibCassette6Size = 0xE6;
inline constexpr uint32_t kMibDuplexOption = 0x20001;
inline constexpr uint32_t kMibOutputOption = 0x21003;
inline constexpr uint32_t kMibInputNames = 0x30010;

}  // namespace zp
