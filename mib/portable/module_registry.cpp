/*
 * Maps object handles to identifiers and back over module tables held by pointer, so each table
 * must outlive the registry. A handle puts the module id in its high 16 bits and an object number
 * in its low 16. handle_index[n].record turns an object number into a record position, and
 * handle_index[position].handle turns a position back into a handle. Add accepts a table only
 * after IsValidModuleTable proves these two columns inverse. The lookups by identifier pick the
 * module with the longest matching base, then scan its records in order.
 */
#include "mib/portable/module_registry.h"

namespace zp {

namespace {
bool SameIds(const uint16_t* a, const uint16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
}  // namespace

bool IsValidModuleTable(const MibModuleTable* t) {
  // The object number has to fit the handle's low 16 bits.
  if (!t || !t->base || !t->records || !t->handle_index || t->count == 0 || t->count > 0xFFFF)
    return false;
  // The records array holds count + 1 entries, and the last one must be all zero.
  const MibObjectRecord& end = t->records[t->count];
  if (end.suffix || end.suffix_length || end.tag || end.size || end.index_list) return false;
  for (uint32_t i = 0; i < t->count; ++i) {
    const MibHandleIndex& e = t->handle_index[i];
    if (e.record >= t->count) return false;
    // For example, if object 1 names record 3, then handle_index[3].handle must be the module id
    // shifted left 16, joined with 1.
    if (t->handle_index[e.record].handle != ((static_cast<uint32_t>(t->module_id) << 16) | i))
      return false;
    const MibObjectRecord& r = t->records[i];
    if (r.suffix_length && !r.suffix) return false;
    // A record with an index list must have between 1 and kMaxIndexValues index values.
    if (r.index_list && (r.size == 0 || r.size > kMaxIndexValues)) return false;
  }
  return true;
}

bool ModuleRegistry::Add(const MibModuleTable* table) {
  if (!IsValidModuleTable(table)) return false;
  modules_.push_back(table);
  return true;
}

const MibModuleTable* ModuleRegistry::ModuleForOid(const uint16_t* ids, size_t count) const {
  const MibModuleTable* best = nullptr;
  for (const MibModuleTable* m : modules_) {
    if (m->base_length > count) continue;
    if (!SameIds(m->base, ids, m->base_length)) continue;
    // The longest base wins, so when one module's base lies under another's, the more specific
    // module is chosen.
    if (!best || m->base_length > best->base_length) best = m;
  }
  return best;
}

const MibModuleTable* ModuleRegistry::ModuleForHandle(MibObjectHandle handle) const {
  for (const MibModuleTable* m : modules_)
    if (m->module_id == (handle >> 16)) return m;
  return nullptr;
}

const MibObjectRecord* ModuleRegistry::Record(MibObjectHandle handle) const {
  const MibModuleTable* m = ModuleForHandle(handle);
  uint32_t n = handle & 0xFFFF;
  if (!m || n >= m->count) return nullptr;
  // The object number is turned into a record position before indexing records.
  return &m->records[m->handle_index[n].record];
}

bool ModuleRegistry::HandleToOid(MibObjectHandle handle, Oid* out) const {
  const MibModuleTable* m = ModuleForHandle(handle);
  const MibObjectRecord* r = Record(handle);
  if (!r) return false;
  // m cannot be null here, since Record found the handle through the same module lookup.
  out->assign(m->base, m->base + m->base_length);
  out->insert(out->end(), r->suffix, r->suffix + r->suffix_length);
  return true;
}

MibObjectHandle ModuleRegistry::OidToHandle(const uint16_t* ids, size_t count) const {
  for (int pass = 0; pass < 2; ++pass) {
    // The trailing 0 is dropped only after the full identifier matched nothing. So base.1.1.0 and
    // base.1.1 both find a scalar whose suffix is 1.1.
    if (pass == 1) {
      if (count == 0 || ids[count - 1] != 0) break;
      --count;
    }
    const MibModuleTable* m = ModuleForOid(ids, count);
    if (!m) continue;
    // ModuleForOid only returns a module whose base fits within count, so rest cannot underflow.
    size_t rest = count - m->base_length;
    for (uint32_t i = 0; i < m->count; ++i) {
      const MibObjectRecord& r = m->records[i];
      if (r.suffix_length == rest &&
          SameIds(r.suffix, ids + m->base_length, rest))
        return m->handle_index[i].handle;
    }
  }
  return kNoObjectHandle;
}

bool ModuleRegistry::OidToObject(const uint16_t* ids, size_t count, ObjectMatch* out) const {
  const MibModuleTable* m = ModuleForOid(ids, count);
  if (!m) return false;
  size_t rest = count - m->base_length;
  for (uint32_t i = 0; i < m->count; ++i) {
    const MibObjectRecord& r = m->records[i];
    if (r.suffix_length > rest ||
        !SameIds(r.suffix, ids + m->base_length, r.suffix_length))
      continue;
    out->record = &r;
    out->record_handle = m->handle_index[i].handle;
    // A table record adds entry and column. A 2-id suffix under a 7-id base gives 7 + 2 + 2 = 11.
    out->length = m->base_length + r.suffix_length + (IsTableRecord(&r) ? 2 : 0);
    return true;
  }
  return false;
}

bool ModuleRegistry::ObjectInfo(MibObjectHandle handle, uint32_t* size, uint8_t* tag) const {
  const MibObjectRecord* r = Record(handle);
  if (!r) return false;
  *size = r->size;
  *tag = r->tag;
  return true;
}

}  // namespace zp
