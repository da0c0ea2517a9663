/*
 * Converts values between owned vectors and the calloc'd MibValue blocks that callbacks receive,
 * and turns message identifiers into module objects and row index values. ResolveName and
 * TableOfColumn map names and handles to records through the ModuleRegistry. AppendIndexValues and
 * ReadIndexValues encode a row's index values as sub-identifiers and decode them back, both by the
 * index objects' types. BindingToRow chains ResolveName, ReceivedValue and ReadIndexValues for one
 * received binding. Only a ValueArena holds memory between calls, and it frees that memory when
 * destroyed.
 */
#include "mib/portable/value_conversion.h"

#include <cstdlib>
#include <cstring>

#include "base/portable/byte_io.h"

namespace zp {

OwnedValue CopyValue(const MibValue* value) {
  OwnedValue out;
  // A null pointer gives type 0 with no bytes.
  if (!value) return out;
  out.type = value->type;
  out.bytes.assign(ValueBytes(value), ValueBytes(value) + value->length);
  return out;
}

ValueArena::~ValueArena() {
  // Every block handed out by Allocate is freed here, so the values and entry arrays must not be
  // used after the arena is gone.
  for (void* p : blocks_) std::free(p);
}

void* ValueArena::Allocate(size_t size) {
  // calloc zeroes the block, so every field that is not set below, such as unused index slots,
  // reads as zero or null.
  void* p = std::calloc(1, size);
  if (!p) {
    // failed_ is never reset, so one failed allocation marks the whole arena. Callers go on and
    // store null pointers.
    failed_ = true;
    return nullptr;
  }
  blocks_.push_back(p);
  return p;
}

MibValue* ValueArena::Make(const OwnedValue& value) {
  // At least 4 data bytes are reserved: an empty value gets 4 zero bytes, a 2-byte value gets 2
  // trailing zeros, and a 6-byte value gets exactly 6.
  size_t room = value.bytes.size() < 4 ? 4 : value.bytes.size();
  auto* v = static_cast<MibValue*>(Allocate(kMibValueHeaderSize + room));
  if (!v) return nullptr;
  v->type = value.type;
  v->length = static_cast<uint16_t>(value.bytes.size());
  if (!value.bytes.empty()) std::memcpy(ValueBytes(v), value.bytes.data(), value.bytes.size());
  return v;
}

MibVarEntry* ValueArena::VarEntries(const std::vector<EntryRecord>& entries) {
  // One slot more than the entries is allocated and left zeroed. For example, 2 entries take 3
  // slots and the last one is all zero.
  auto* out = static_cast<MibVarEntry*>(Allocate(sizeof(MibVarEntry) * (entries.size() + 1)));
  if (!out) return nullptr;
  // Make can return null after a failed allocation, and the entry then keeps a null value.
  for (size_t i = 0; i < entries.size(); ++i) out[i] = {entries[i].handle, Make(entries[i].value)};
  return out;
}

MibRowEntry* ValueArena::RowEntries(const std::vector<EntryRecord>& entries) {
  auto* out = static_cast<MibRowEntry*>(Allocate(sizeof(MibRowEntry) * (entries.size() + 1)));
  if (!out) return nullptr;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryRecord& e = entries[i];
    out[i].handle = e.handle;
    out[i].value = Make(e.value);
    out[i].index_count = static_cast<uint16_t>(e.index.size());
    // At most kMaxIndexValues index pointers are filled, and the remaining slots stay null from
    // calloc.
    for (size_t k = 0; k < e.index.size() && k < kMaxIndexValues; ++k) out[i].index[k] = Make(e.index[k]);
  }
  return out;
}

bool ResolveName(const ModuleRegistry& modules, const Oid& name, ResolvedName* out) {
  ObjectMatch match;
  if (!modules.OidToObject(name.data(), name.size(), &match)) return false;
  if (IsTableRecord(match.record)) {
    // The object part must fit inside the name, because BindingToRow reads the index
    // sub-identifiers from the name after that length.
    if (match.length > name.size()) return false;
    MibObjectHandle column = modules.OidToHandle(name.data(), match.length);
    if (column == kNoObjectHandle) return false;
    *out = {column, match.record, match.record_handle, match.length};
  } else {
    *out = {match.record_handle, nullptr, kNoObjectHandle, match.length};
  }
  return true;
}

const MibObjectRecord* TableOfColumn(const ModuleRegistry& modules, MibObjectHandle column,
                                     Oid* column_oid) {
  if (!modules.HandleToOid(column, column_oid)) return nullptr;
  ObjectMatch match;
  if (!modules.OidToObject(column_oid->data(), column_oid->size(), &match)) return nullptr;
  // A column matches a table record and its identifier is the whole object part, with no index
  // sub-identifiers after it.
  if (!IsTableRecord(match.record) || match.length != column_oid->size()) return nullptr;
  return match.record;
}

bool AppendIndexValues(const ModuleRegistry& modules, const MibObjectRecord* table,
                       uint16_t count, MibValue* const* values, Oid* oid) {
  // Each index object of the table needs exactly one value, and the value's type must equal that
  // object's tag.
  if (count != table->size) return false;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t size;
    uint8_t tag;
    const MibValue* v = values[i];
    if (!v || !modules.ObjectInfo(table->index_list[i], &size, &tag) || v->type != tag) return false;
    switch (tag) {
      case kTagInteger:
      case kTagCounter:
      case kTagGauge: {
        if (v->length != 4) return false;
        uint32_t n = LoadLe32(ValueBytes(v));
        // Sub-identifiers are 16-bit, so 70000 is refused while 5 appends 5. Values are read as 4
        // little-endian bytes.
        if (n > 0xFFFF) return false;
        oid->push_back(static_cast<uint16_t>(n));
        break;
      }
      case kTagOctetString:
        if (size != 0 && v->length != size) return false;
        // A variable-size string (size 0) is prefixed by its length, so bytes {7, 9} append 2, 7,
        // 9. A fixed-size string must have exactly that size and appends only its bytes.
        if (size == 0) oid->push_back(v->length);
        oid->insert(oid->end(), ValueBytes(v), ValueBytes(v) + v->length);
        break;
      case kTagIpAddress:
        if (v->length != 4) return false;
        // An IpAddress appends its 4 bytes as 4 sub-identifiers.
        oid->insert(oid->end(), ValueBytes(v), ValueBytes(v) + 4);
        break;
      default:
        return false;
    }
  }
  return true;
}

bool ReadIndexValues(const ModuleRegistry& modules, const MibObjectRecord* table,
                     const uint16_t* ids, size_t count, std::vector<OwnedValue>* out) {
  out->clear();
  // A row always has index sub-identifiers, so an empty index part is refused.
  if (count == 0) return false;
  size_t at = 0;
  // The lambda takes n sub-identifiers as bytes. It fails when fewer than n remain or when one of
  // them is above 255.
  auto bytes = [&](size_t n, OwnedValue& v) {
    if (count - at < n) return false;
    for (size_t k = 0; k < n; ++k) {
      if (ids[at + k] > 0xFF) return false;
      v.bytes.push_back(static_cast<uint8_t>(ids[at + k]));
    }
    at += n;
    return true;
  };
  for (uint32_t i = 0; i < table->size; ++i) {
    uint32_t size;
    uint8_t tag;
    if (!modules.ObjectInfo(table->index_list[i], &size, &tag)) return false;
    OwnedValue v;
    v.type = tag;
    switch (tag) {
      case kTagInteger:
      case kTagCounter:
      case kTagGauge:
        if (at >= count) return false;
        v.bytes = NumberBytes(ids[at++]);
        break;
      case kTagOctetString: {
        size_t n = size;
        if (n == 0) {
          if (at >= count) return false;
          // Without a fixed size, the first sub-identifier gives the length. For example, {2, 7,
          // 9} reads a two-byte string {7, 9} and moves at to 3.
          n = ids[at++];
        }
        if (!bytes(n, v)) return false;
        break;
      }
      case kTagIpAddress:
        if (!bytes(4, v)) return false;
        break;
      default:
        return false;
    }
    out->push_back(std::move(v));
  }
  // Left-over sub-identifiers fail the read, so a trailing extra identifier rejects the whole
  // name.
  return at == count;
}

OwnedValue ReceivedValue(const ModuleRegistry& modules, const DecodedBinding& binding) {
  OwnedValue v;
  v.type = binding.tag;
  // An identifier value is replaced by the 4-byte handle of the object it names. All other types
  // keep their received bytes.
  if (binding.tag == kTagObjectId)
    v.bytes = NumberBytes(modules.OidToHandle(binding.oid.data(), binding.oid.size()));
  else
    v.bytes = binding.bytes;
  return v;
}

bool BindingToRow(const ModuleRegistry& modules, const DecodedBinding& binding,
                  EntryRecord* out) {
  ResolvedName name;
  if (!ResolveName(modules, binding.name, &name)) return false;
  out->handle = name.handle;
  out->value = ReceivedValue(modules, binding);
  out->row = true;
  out->index.clear();
  if (!name.table) {
    out->index.resize(1);  // one empty index value
    return true;
  }
  // The index part is everything after the object part, and all of it must decode into the table's
  // index values.
  return ReadIndexValues(modules, name.table, binding.name.data() + name.object_length,
                         binding.name.size() - name.object_length, &out->index);
}

}  // namespace zp
