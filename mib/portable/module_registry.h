// The loaded definition modules' tables and the four look-ups between object handles and
// object identifiers. Loading the module files is the platform side's; it hands each
// table to Add, which checks it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mib/portable/ber_codec.h"
#include "contracts/portable/mib_types.h"

namespace zp {

// A table is usable when its pointers are set, its records end with the all-zero record
// after exactly count records, every handle index entry stays inside count and the two
// columns are inverse, and every table record has its index list.
bool IsValidModuleTable(const MibModuleTable* table);

struct ObjectMatch {
  const MibObjectRecord* record = nullptr;
  MibObjectHandle record_handle = kNoObjectHandle;  // handle of the record found
  size_t length = 0;  // sub-identifiers of the object part (table.entry.column for tables)
};

class ModuleRegistry {
 public:
  // False (and nothing added) for an invalid table.
  bool Add(const MibModuleTable* table);
  void Clear() { modules_.clear(); }
  size_t size() const { return modules_.size(); }

  // The handle's full identifier; false for an unknown handle.
  bool HandleToOid(MibObjectHandle handle, Oid* out) const;
  // The handle of the object the identifier names exactly; a trailing 0 (a scalar's
  // instance) is left out when the full identifier names nothing. kNoObjectHandle when
  // it names no object.
  MibObjectHandle OidToHandle(const uint16_t* ids, size_t count) const;
  // The first record, in record order, whose identifier is a prefix of ids. For a table
  // record the length covers table.entry.column. False when none.
  bool OidToObject(const uint16_t* ids, size_t count, ObjectMatch* out) const;
  // {size, tag} of an object; false for an unknown handle.
  bool ObjectInfo(MibObjectHandle handle, uint32_t* size, uint8_t* tag) const;
  // The object's record; null for an unknown handle.
  const MibObjectRecord* Record(MibObjectHandle handle) const;

 private:
  const MibModuleTable* ModuleForOid(const uint16_t* ids, size_t count) const;
  const MibModuleTable* ModuleForHandle(MibObjectHandle handle) const;
  std::vector<const MibModuleTable*> modules_;
};

// A table record: tag 0 with an index list.
inline bool IsTableRecord(const MibObjectRecord* r) { return r->tag == 0 && r->index_list; }

}  // namespace zp
