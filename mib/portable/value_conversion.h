// Conversions between the library's records and what travels in messages: values owned
// by the library, the callback arrays built from them, index values to and from the
// sub-identifiers after a column's identifier, and received names resolved to objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/portable/byte_io.h"
#include "mib/portable/ber_codec.h"
#include "contracts/portable/mib_types.h"
#include "mib/portable/module_registry.h"

namespace zp {

// A value the library keeps: type 0 with no bytes is the empty value.
struct OwnedValue {
  uint16_t type = 0;
  std::vector<uint8_t> bytes;
};

// One object of a message or an answer: handle, value and (rows) index values.
struct EntryRecord {
  MibObjectHandle handle = 0;
  OwnedValue value;
  bool row = false;
  std::vector<OwnedValue> index;
};

OwnedValue CopyValue(const MibValue* value);  // null gives the empty value

// Memory handed to one callback; everything is freed with the arena. Allocation failures
// are remembered (failed()) and give null values.
class ValueArena {
 public:
  ValueArena() = default;
  ValueArena(const ValueArena&) = delete;
  ValueArena& operator=(const ValueArena&) = delete;
  ~ValueArena();
  MibValue* Make(const OwnedValue& value);
  MibVarEntry* VarEntries(const std::vector<EntryRecord>& entries);
  MibRowEntry* RowEntries(const std::vector<EntryRecord>& entries);
  bool failed() const { return failed_; }

 private:
  void* Allocate(size_t size);
  std::vector<void*> blocks_;
  bool failed_ = false;
};

// A received name resolved: the object it names (a column or a scalar), the table record
// when it lies in a table, and the length of the object part.
struct ResolvedName {
  MibObjectHandle handle = kNoObjectHandle;
  const MibObjectRecord* table = nullptr;
  MibObjectHandle table_handle = kNoObjectHandle;
  size_t object_length = 0;
};
bool ResolveName(const ModuleRegistry& modules, const Oid& name, ResolvedName* out);

// The table record a column belongs to; null when the handle is no column of a table.
const MibObjectRecord* TableOfColumn(const ModuleRegistry& modules, MibObjectHandle column,
                                     Oid* column_oid);

// Appends a row's index values to an identifier by the index objects' types. Values that
// do not fit their sub-identifier (INTEGER, Counter and Gauge above 65535, string bytes
// are bytes) are refused, never cut, so a request cannot address another row.
bool AppendIndexValues(const ModuleRegistry& modules, const MibObjectRecord* table,
                       uint16_t count, MibValue* const* values, Oid* oid);
// Reads the index values back from the sub-identifiers after the object part; all of
// them must be used.
bool ReadIndexValues(const ModuleRegistry& modules, const MibObjectRecord* table,
                     const uint16_t* ids, size_t count, std::vector<OwnedValue>* out);

// A received value as the caller sees it: an identifier value becomes the handle of the
// object it names (kNoObjectHandle when none).
OwnedValue ReceivedValue(const ModuleRegistry& modules, const DecodedBinding& binding);

// A received binding as a row: the object's handle, its value and its index values; an
// object outside a table gets one empty index value. False when the name lies in no
// object or its index values do not read back.
bool BindingToRow(const ModuleRegistry& modules, const DecodedBinding& binding,
                  EntryRecord* out);

}  // namespace zp
