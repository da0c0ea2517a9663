#include "dqtpapi/portable/dqtp_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dqtpapi/portable/dqtp_address.h"

namespace dqtp {
namespace {

// ---- bounded big-endian reader and a writer that can also just count -------------------
struct Reader {
  const uint8_t* p;
  size_t left;
  bool U8(uint8_t* v) {
    if (left < 1) return false;
    *v = p[0];
    p += 1, left -= 1;
    return true;
  }
  bool U16(uint16_t* v) {
    if (left < 2) return false;
    *v = LoadBe16(p);
    p += 2, left -= 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (left < 4) return false;
    *v = LoadBe32(p);
    p += 4, left -= 4;
    return true;
  }
  bool Bytes(size_t n, const uint8_t** out) {
    if (left < n) return false;
    *out = p;
    p += n, left -= n;
    return true;
  }
};

struct Writer {
  uint8_t* out = nullptr;  // null: count only
  size_t size = 0;
  void U8(uint8_t v) {
    if (out) out[size] = v;
    size += 1;
  }
  void U16(uint16_t v) {
    if (out) StoreBe16(out + size, v);
    size += 2;
  }
  void U32(uint32_t v) {
    if (out) StoreBe32(out + size, v);
    size += 4;
  }
  void Bytes(const void* b, size_t n) {
    if (out && n) std::memcpy(out + size, b, n);
    size += n;
  }
};

// The memory block being filled: in the measuring pass it only counts, in the writing pass
// it hands out room behind what it handed out before. Every variable part starts at a
// multiple of 4 (or of its own alignment when that is larger).
struct Arena {
  uint8_t* base = nullptr;
  size_t used = 0;
  bool writing = false;
  uint8_t* Take(size_t n, size_t align) {
    size_t al = std::max<size_t>(align, 4);
    size_t at = (used + al - 1) & ~(al - 1);
    used = at + n;
    return writing ? base + at : nullptr;
  }
};

// Offsets of a record's fields under natural alignment.
struct Cursor {
  size_t at = 0;
  size_t max_align = 1;
  size_t Place(size_t size, size_t align) {
    at = (at + align - 1) & ~(align - 1);
    size_t off = at;
    at += size;
    max_align = std::max(max_align, align);
    return off;
  }
  size_t Size() const { return (at + max_align - 1) & ~(max_align - 1); }
};

template <typename T>
void Put(uint8_t* rec, size_t off, T v) {
  if (rec) std::memcpy(rec + off, &v, sizeof v);
}
template <typename T>
T Get(const uint8_t* rec, size_t off) {
  T v;
  std::memcpy(&v, rec + off, sizeof v);
  return v;
}

// ---- value element programs --------------------------------------------------------------
enum Kind : uint8_t {
  kEnd,
  kU8,
  kU16,
  kU32,
  kOct4,          // 4 octets as they stand
  kOctets,        // octet string -> DqtpOctets
  kOctetsPacked,  // octet string -> u8 length right behind the previous field, pointer
  kBody,          // u8 body kind, body of kind 1 or 2 -> u8, DqtpBody
  kBodyArray,     // u8 body kind, u8 n, n bodies -> u8, u8, pointer to n DqtpBody
  kPairArray,     // u8 n, n x (u16, u16) -> u8, pointer to n {u16, u16}
  kRegEntry,      // event registration entry -> DqtpRegistrationEntry
};

struct ValueRow {
  const uint16_t* attributes;  // 0-terminated
  const Kind* element;
  uint8_t count_width;  // 0: no list form; 1 or 2: width of the list count
};

constexpr Kind kProgU8[] = {kU8, kEnd};
constexpr Kind kProgU16[] = {kU16, kEnd};
constexpr Kind kProgU32[] = {kU32, kEnd};
constexpr Kind kProgU16U16[] = {kU16, kU16, kEnd};
constexpr Kind kProgU32U32[] = {kU32, kU32, kEnd};
constexpr Kind kProgU8U8[] = {kU8, kU8, kEnd};
constexpr Kind kProgU16U8[] = {kU16, kU8, kEnd};
constexpr Kind kProgU32U8[] = {kU32, kU8, kEnd};
constexpr Kind kProgRow11[] = {kU8, kU16, kU16, kEnd};
constexpr Kind kProgOctets[] = {kOctets, kEnd};
constexpr Kind kProgRow13[] = {kU16, kOctetsPacked, kEnd};
constexpr Kind kProgRow14[] = {kU8, kU8, kOctets, kU8, kU8, kEnd};
constexpr Kind kProgRow15[] = {kU8, kOctets, kU8, kU16, kU8, kOctets, kU8, kEnd};
constexpr Kind kProgU8U8Octets[] = {kU8, kU8, kOctets, kEnd};
constexpr Kind kProgRow17[] = {kU8, kOctets, kBody, kU8, kOctets, kU8, kU8, kEnd};
constexpr Kind kProgRow18[] = {kU8, kU16, kBodyArray, kEnd};
constexpr Kind kProgRow19[] = {kU8, kU8, kU8, kOctets, kEnd};
constexpr Kind kProgRow21[] = {kRegEntry, kEnd};
constexpr Kind kProgRow22[] = {kU8, kOctets, kOctets, kEnd};
constexpr Kind kProgRow23[] = {kU8, kOctets, kOctets, kU8, kEnd};
constexpr Kind kProgRow24[] = {kU16, kU32, kOctets, kEnd};
constexpr Kind kProgOct4U16[] = {kOct4, kU16, kEnd};
constexpr Kind kProgRow27[] = {kU16, kPairArray, kEnd};

constexpr uint16_t kIds1[] = {2008, 2016, 2015, 45, 125, 10401, 10003, 1012, 57, 1011, 0};
constexpr uint16_t kIds2[] = {2007, 2004, 2023, 2082, 2049, 10407, 10406, 10002, 10004, 23, 0};
constexpr uint16_t kIds3[] = {2006, 2040, 2041, 2017, 2083, 36, 0};
constexpr uint16_t kIds4[] = {121, 117, 0};
constexpr uint16_t kIds5[] = {9, 2060, 2074, 2075, 0};
constexpr uint16_t kIds6[] = {112, 0};
constexpr uint16_t kIds7[] = {76, 0};
constexpr uint16_t kIds8[] = {2050, 99, 2053, 2059, 2058, 0};
constexpr uint16_t kIds9[] = {80, 1001, 1002, 116, 63, 66, 65, 68, 111, 0};
constexpr uint16_t kIds10[] = {78, 0};
constexpr uint16_t kIds11[] = {58, 0};
constexpr uint16_t kIds12[] = {8, 118, 122, 124, 10402, 10001, 0};
constexpr uint16_t kIds13[] = {6, 10, 11, 4, 1019, 1017, 1018, 0};
constexpr uint16_t kIds14[] = {2009, 0};
constexpr uint16_t kIds15[] = {2088, 0};
constexpr uint16_t kIds16[] = {0x7EE, 0};
constexpr uint16_t kIds17[] = {2085, 0};
constexpr uint16_t kIds18[] = {2086, 0};
constexpr uint16_t kIds19[] = {27, 0};
constexpr uint16_t kIds20[] = {126, 0};
constexpr uint16_t kIds21[] = {2, 0};
constexpr uint16_t kIds22[] = {46, 0};
constexpr uint16_t kIds23[] = {100, 0};
constexpr uint16_t kIds24[] = {1013, 0};
constexpr uint16_t kIds25[] = {1008, 0};
constexpr uint16_t kIds26[] = {1007, 0};
constexpr uint16_t kIds27[] = {1009, 0};

constexpr ValueRow kValueRows[27] = {
    {kIds1, kProgU8, 0},           {kIds2, kProgU16, 0},          {kIds3, kProgU32, 0},
    {kIds4, kProgU16U16, 0},       {kIds5, kProgU32U32, 0},       {kIds6, kProgU16, 2},
    {kIds7, kProgU32, 2},          {kIds8, kProgU8U8, 1},         {kIds9, kProgU16U8, 2},
    {kIds10, kProgU32U8, 1},       {kIds11, kProgRow11, 0},       {kIds12, kProgOctets, 0},
    {kIds13, kProgRow13, 0},       {kIds14, kProgRow14, 0},       {kIds15, kProgRow15, 1},
    {kIds16, kProgU8U8Octets, 0},  {kIds17, kProgRow17, 1},       {kIds18, kProgRow18, 1},
    {kIds19, kProgRow19, 0},       {kIds20, kProgU8U8Octets, 0},  {kIds21, kProgRow21, 1},
    {kIds22, kProgRow22, 0},       {kIds23, kProgRow23, 1},       {kIds24, kProgRow24, 1},
    {kIds25, kProgOct4U16, 0},     {kIds26, kProgOct4U16, 1},     {kIds27, kProgRow27, 2},
};

const ValueRow* FindValueRow(uint16_t attribute) {
  for (const ValueRow& row : kValueRows)
    for (const uint16_t* id = row.attributes; *id; ++id)
      if (*id == attribute) return &row;
  return nullptr;
}

// Record size and alignment of an element program.
Cursor ElementLayout(const Kind* prog) {
  Cursor c;
  for (const Kind* k = prog; *k != kEnd; ++k) {
    switch (*k) {
      case kU8: c.Place(1, 1); break;
      case kU16: c.Place(2, 2); break;
      case kU32: c.Place(4, 4); break;
      case kOct4: c.Place(4, 1); break;
      case kOctets: c.Place(sizeof(DqtpOctets), alignof(DqtpOctets)); break;
      case kOctetsPacked:
        c.Place(1, 1);
        c.Place(sizeof(void*), alignof(void*));
        break;
      case kBody:
        c.Place(1, 1);
        c.Place(sizeof(DqtpBody), alignof(DqtpBody));
        break;
      case kBodyArray:
        c.Place(1, 1);
        c.Place(1, 1);
        c.Place(sizeof(void*), alignof(void*));
        break;
      case kPairArray:
        c.Place(1, 1);
        c.Place(sizeof(void*), alignof(void*));
        break;
      case kRegEntry: c.Place(sizeof(DqtpRegistrationEntry), alignof(DqtpRegistrationEntry)); break;
      case kEnd: break;
    }
  }
  return c;
}

// ---- bodies of rows 17 and 18 --------------------------------------------------------------
int DecodeBody(uint8_t kind, Reader& r, DqtpBody* out) {
  DqtpBody b{};
  bool ok = true;
  if (kind == 1) {
    ok = r.U16(&b.kind1.a) && r.U32(&b.kind1.b) && r.U32(&b.kind1.c) && r.U8(&b.kind1.d);
    for (uint32_t& w : b.kind1.e) ok = ok && r.U32(&w);
  } else if (kind == 2) {
    for (uint32_t& w : b.kind2.a) ok = ok && r.U32(&w);
    for (uint32_t& w : b.kind2.b) ok = ok && r.U32(&w);
    ok = ok && r.U8(&b.kind2.c);
    for (uint32_t& w : b.kind2.d) ok = ok && r.U32(&w);
  } else {
    return kCoderUnknownId;
  }
  if (!ok) return kCoderShortData;
  if (out) std::memcpy(out, &b, sizeof b);
  return kCoderDone;
}

int EncodeBody(uint8_t kind, const DqtpBody& b, Writer& w) {
  if (kind == 1) {
    w.U16(b.kind1.a), w.U32(b.kind1.b), w.U32(b.kind1.c), w.U8(b.kind1.d);
    for (uint32_t v : b.kind1.e) w.U32(v);
  } else if (kind == 2) {
    for (uint32_t v : b.kind2.a) w.U32(v);
    for (uint32_t v : b.kind2.b) w.U32(v);
    w.U8(b.kind2.c);
    for (uint32_t v : b.kind2.d) w.U32(v);
  } else {
    return kCoderInvalidArgument;
  }
  return kCoderDone;
}

// ---- network addresses inside registration entries -----------------------------------------
// Total length L (type, count byte and address bytes) of each address type, 0 when unknown.
uint16_t AddressWireLength(uint16_t type) {
  switch (type) {
    case 1:
    case 2: return 9;
    case 3:
    case 4:
    case 5: return 15;
    case 6: return 20;
    case 7: return 7;
    case 8: return 19;
    case 9: return 21;
    case 10: return 11;
    default: return 0;
  }
}

void EncodeAddressBytes(const DqtpAddress& a, Writer& w) {
  switch (a.type) {
    case 1:
    case 2:
      w.Bytes(a.data, 4);
      w.U16(AddressPort(a));
      break;
    case 3:
    case 4:
    case 5:
      w.Bytes(a.data, 10);
      w.U16(IpxSocket(a));
      break;
    case 6: w.Bytes(a.data, 17); break;
    case 7:
      w.U16(Get<uint16_t>(a.data, 0));
      w.U8(a.data[2]);
      w.U8(a.data[3]);
      break;
    case 8: w.Bytes(a.data, 16); break;
    case 9:
      w.Bytes(a.data, 16);
      w.U16(Get<uint16_t>(a.data, 16));
      break;
    case 10:
      // On the wire the callback and context are 32-bit words.
      w.U32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ReceiverCallback(a))));
      w.U32(static_cast<uint32_t>(ReceiverContext(a)));
      break;
  }
}

void DecodeAddressBytes(uint16_t type, Reader& r, DqtpAddress* a) {
  // The caller has checked that the bytes are there.
  const uint8_t* b = nullptr;
  a->type = type;
  switch (type) {
    case 1:
    case 2:
      r.Bytes(4, &b), std::memcpy(a->data, b, 4);
      r.Bytes(2, &b), SetAddressPort(a, LoadBe16(b));
      break;
    case 3:
    case 4:
    case 5:
      r.Bytes(10, &b), std::memcpy(a->data, b, 10);
      r.Bytes(2, &b), SetIpxSocket(a, LoadBe16(b));
      break;
    case 6: r.Bytes(17, &b), std::memcpy(a->data, b, 17); break;
    case 7: {
      r.Bytes(4, &b);
      uint16_t v = LoadBe16(b);
      std::memcpy(a->data, &v, 2);
      a->data[2] = b[2], a->data[3] = b[3];
      break;
    }
    case 8: r.Bytes(16, &b), std::memcpy(a->data, b, 16); break;
    case 9: {
      r.Bytes(18, &b);
      std::memcpy(a->data, b, 16);
      uint16_t v = LoadBe16(b + 16);
      std::memcpy(a->data + 16, &v, 2);
      break;
    }
    case 10: {
      r.Bytes(8, &b);
      uintptr_t cb = LoadBe32(b), ctx = LoadBe32(b + 4);
      std::memcpy(a->data, &cb, sizeof cb);
      std::memcpy(a->data + sizeof(DqtpCallback), &ctx, sizeof ctx);
      break;
    }
  }
}

int EncodeRegEntry(const DqtpRegistrationEntry& e, Writer& w) {
  if (e.count && !e.events) return kCoderInvalidArgument;
  w.U16(e.count);
  for (uint16_t i = 0; i < e.count; ++i) w.U16(e.events[i]);
  w.U32(e.notify_kind);
  if (e.notify_kind == 7) {
    uint16_t l = AddressWireLength(e.address.type);
    if (!l) return kCoderInvalidArgument;
    w.U16(l);
    w.U16(e.address.type);
    w.U8(static_cast<uint8_t>(l - 3));
    EncodeAddressBytes(e.address, w);
  } else {
    w.U16(0);
  }
  w.U32(e.final_word);
  return kCoderDone;
}

int DecodeRegEntry(Reader& r, Arena& a, DqtpRegistrationEntry* out) {
  DqtpRegistrationEntry e{};
  if (r.left < 12) return kCoderShortData;
  r.U16(&e.count);
  const uint8_t* ids = nullptr;
  if (!r.Bytes(size_t{2} * e.count, &ids)) return kCoderShortData;
  uint16_t l = 0;
  if (!r.U32(&e.notify_kind) || !r.U16(&l)) return kCoderShortData;
  if (e.notify_kind == 7 && l != 0) {
    uint16_t type = 0;
    uint8_t n = 0;
    if (!r.U16(&type) || !r.U8(&n)) return kCoderShortData;
    if (type < 1 || type > 10) return kCoderUnknownId;
    if (l != AddressWireLength(type) || n != l - 3 || r.left < n) return kCoderShortData;
    DecodeAddressBytes(type, r, &e.address);
  } else {
    const uint8_t* skip = nullptr;
    if (!r.Bytes(l, &skip)) return kCoderShortData;
  }
  if (!r.U32(&e.final_word)) return kCoderShortData;
  uint8_t* dst = e.count ? a.Take(size_t{2} * e.count, 2) : nullptr;
  if (dst) {
    for (uint16_t i = 0; i < e.count; ++i) {
      uint16_t v = LoadBe16(ids + 2 * i);
      std::memcpy(dst + 2 * i, &v, 2);
    }
    e.events = reinterpret_cast<uint16_t*>(dst);
  }
  if (out && a.writing) std::memcpy(out, &e, sizeof e);
  return kCoderDone;
}

// ---- element coders ---------------------------------------------------------------------
int DecodeOctets(Reader& r, Arena& a, uint8_t* len_at, uint8_t* ptr_at) {
  uint8_t n = 0;
  const uint8_t* src = nullptr;
  if (!r.U8(&n) || !r.Bytes(n, &src)) return kCoderShortData;
  uint8_t* dst = n ? a.Take(n, 1) : nullptr;
  if (dst) std::memcpy(dst, src, n);
  if (a.writing && len_at) {
    *len_at = n;
    std::memcpy(ptr_at, &dst, sizeof dst);
  }
  return kCoderDone;
}

// Decodes one element into rec (written only in the arena's writing pass).
int DecodeElement(const Kind* prog, Reader& r, Arena& a, uint8_t* rec) {
  Cursor c;
  uint8_t* w = a.writing ? rec : nullptr;
  for (const Kind* k = prog; *k != kEnd; ++k) {
    switch (*k) {
      case kU8: {
        size_t off = c.Place(1, 1);
        uint8_t v;
        if (!r.U8(&v)) return kCoderShortData;
        Put(w, off, v);
        break;
      }
      case kU16: {
        size_t off = c.Place(2, 2);
        uint16_t v;
        if (!r.U16(&v)) return kCoderShortData;
        Put(w, off, v);
        break;
      }
      case kU32: {
        size_t off = c.Place(4, 4);
        uint32_t v;
        if (!r.U32(&v)) return kCoderShortData;
        Put(w, off, v);
        break;
      }
      case kOct4: {
        size_t off = c.Place(4, 1);
        const uint8_t* b;
        if (!r.Bytes(4, &b)) return kCoderShortData;
        if (w) std::memcpy(w + off, b, 4);
        break;
      }
      case kOctets: {
        size_t off = c.Place(sizeof(DqtpOctets), alignof(DqtpOctets));
        int res = DecodeOctets(r, a, w ? w + off : nullptr,
                               w ? w + off + offsetof(DqtpOctets, bytes) : nullptr);
        if (res) return res;
        break;
      }
      case kOctetsPacked: {
        size_t len_off = c.Place(1, 1);
        size_t ptr_off = c.Place(sizeof(void*), alignof(void*));
        int res = DecodeOctets(r, a, w ? w + len_off : nullptr, w ? w + ptr_off : nullptr);
        if (res) return res;
        break;
      }
      case kBody: {
        size_t kind_off = c.Place(1, 1);
        size_t body_off = c.Place(sizeof(DqtpBody), alignof(DqtpBody));
        uint8_t kind;
        if (!r.U8(&kind)) return kCoderShortData;
        Put(w, kind_off, kind);
        int res = DecodeBody(kind, r, w ? reinterpret_cast<DqtpBody*>(w + body_off) : nullptr);
        if (res) return res;
        break;
      }
      case kBodyArray: {
        size_t kind_off = c.Place(1, 1);
        size_t n_off = c.Place(1, 1);
        size_t ptr_off = c.Place(sizeof(void*), alignof(void*));
        uint8_t kind, n;
        if (!r.U8(&kind) || !r.U8(&n)) return kCoderShortData;
        if (kind != 1 && kind != 2) return kCoderUnknownId;
        uint8_t* arr = n ? a.Take(n * sizeof(DqtpBody), alignof(DqtpBody)) : nullptr;
        for (uint8_t i = 0; i < n; ++i) {
          int res = DecodeBody(kind, r, arr ? reinterpret_cast<DqtpBody*>(arr) + i : nullptr);
          if (res) return res;
        }
        Put(w, kind_off, kind);
        Put(w, n_off, n);
        Put(w, ptr_off, static_cast<void*>(arr));
        break;
      }
      case kPairArray: {
        size_t n_off = c.Place(1, 1);
        size_t ptr_off = c.Place(sizeof(void*), alignof(void*));
        uint8_t n;
        const uint8_t* src;
        if (!r.U8(&n) || !r.Bytes(size_t{4} * n, &src)) return kCoderShortData;
        uint8_t* arr = n ? a.Take(size_t{4} * n, 2) : nullptr;
        for (size_t i = 0; arr && i < size_t{2} * n; ++i) {
          uint16_t v = LoadBe16(src + 2 * i);
          std::memcpy(arr + 2 * i, &v, 2);
        }
        Put(w, n_off, n);
        Put(w, ptr_off, static_cast<void*>(arr));
        break;
      }
      case kRegEntry: {
        size_t off = c.Place(sizeof(DqtpRegistrationEntry), alignof(DqtpRegistrationEntry));
        int res = DecodeRegEntry(r, a, w ? reinterpret_cast<DqtpRegistrationEntry*>(w + off) : nullptr);
        if (res) return res;
        break;
      }
      case kEnd: break;
    }
  }
  return kCoderDone;
}

int EncodeElement(const Kind* prog, const uint8_t* rec, Writer& w) {
  Cursor c;
  for (const Kind* k = prog; *k != kEnd; ++k) {
    switch (*k) {
      case kU8: w.U8(Get<uint8_t>(rec, c.Place(1, 1))); break;
      case kU16: w.U16(Get<uint16_t>(rec, c.Place(2, 2))); break;
      case kU32: w.U32(Get<uint32_t>(rec, c.Place(4, 4))); break;
      case kOct4: w.Bytes(rec + c.Place(4, 1), 4); break;
      case kOctets: {
        auto o = Get<DqtpOctets>(rec, c.Place(sizeof(DqtpOctets), alignof(DqtpOctets)));
        if (o.length && !o.bytes) return kCoderInvalidArgument;
        w.U8(o.length);
        w.Bytes(o.bytes, o.length);
        break;
      }
      case kOctetsPacked: {
        uint8_t n = Get<uint8_t>(rec, c.Place(1, 1));
        auto p = Get<const uint8_t*>(rec, c.Place(sizeof(void*), alignof(void*)));
        if (n && !p) return kCoderInvalidArgument;
        w.U8(n);
        w.Bytes(p, n);
        break;
      }
      case kBody: {
        uint8_t kind = Get<uint8_t>(rec, c.Place(1, 1));
        auto body = Get<DqtpBody>(rec, c.Place(sizeof(DqtpBody), alignof(DqtpBody)));
        w.U8(kind);
        int res = EncodeBody(kind, body, w);
        if (res) return res;
        break;
      }
      case kBodyArray: {
        uint8_t kind = Get<uint8_t>(rec, c.Place(1, 1));
        uint8_t n = Get<uint8_t>(rec, c.Place(1, 1));
        auto arr = Get<const DqtpBody*>(rec, c.Place(sizeof(void*), alignof(void*)));
        if (n && !arr) return kCoderInvalidArgument;
        if (kind != 1 && kind != 2) return kCoderInvalidArgument;
        w.U8(kind);
        w.U8(n);
        for (uint8_t i = 0; i < n; ++i) EncodeBody(kind, arr[i], w);
        break;
      }
      case kPairArray: {
        uint8_t n = Get<uint8_t>(rec, c.Place(1, 1));
        auto arr = Get<const uint16_t*>(rec, c.Place(sizeof(void*), alignof(void*)));
        if (n && !arr) return kCoderInvalidArgument;
        w.U8(n);
        for (size_t i = 0; i < size_t{2} * n; ++i) w.U16(arr[i]);
        break;
      }
      case kRegEntry: {
        auto e = Get<DqtpRegistrationEntry>(
            rec, c.Place(sizeof(DqtpRegistrationEntry), alignof(DqtpRegistrationEntry)));
        int res = EncodeRegEntry(e, w);
        if (res) return res;
        break;
      }
      case kEnd: break;
    }
  }
  return kCoderDone;
}

// A value in single form: one element record.
int DecodeSingle(const ValueRow& row, Reader& r, Arena& a, void** value) {
  Cursor lay = ElementLayout(row.element);
  uint8_t* rec = a.Take(lay.Size(), lay.max_align);
  int res = DecodeElement(row.element, r, a, rec);
  if (value) *value = rec;
  return res;
}

// A value in list form: {count, element array} for rows with a list form, else one element.
int DecodeListForm(const ValueRow& row, Reader& r, Arena& a, void** value) {
  if (!row.count_width) return DecodeSingle(row, r, a, value);
  uint16_t count = 0;
  uint8_t c8 = 0;
  if (row.count_width == 1 ? !r.U8(&c8) : !r.U16(&count)) return kCoderShortData;
  if (row.count_width == 1) count = c8;
  uint8_t* list = row.count_width == 1 ? a.Take(sizeof(DqtpList8), alignof(DqtpList8))
                                       : a.Take(sizeof(DqtpList16), alignof(DqtpList16));
  Cursor lay = ElementLayout(row.element);
  size_t stride = lay.Size();
  uint8_t* items = count ? a.Take(stride * count, lay.max_align) : nullptr;
  for (uint16_t i = 0; i < count; ++i) {
    int res = DecodeElement(row.element, r, a, items ? items + stride * i : nullptr);
    if (res) return res;
  }
  if (list) {
    if (row.count_width == 1) {
      DqtpList8 l{static_cast<uint8_t>(count), items};
      std::memcpy(list, &l, sizeof l);
    } else {
      DqtpList16 l{count, items};
      std::memcpy(list, &l, sizeof l);
    }
  }
  if (value) *value = list;
  return kCoderDone;
}

int EncodeListForm(const ValueRow& row, const void* value, Writer& w) {
  if (!value) return kCoderInvalidArgument;
  if (!row.count_width) return EncodeElement(row.element, static_cast<const uint8_t*>(value), w);
  uint16_t count;
  const uint8_t* items;
  if (row.count_width == 1) {
    DqtpList8 l;
    std::memcpy(&l, value, sizeof l);
    count = l.count, items = static_cast<const uint8_t*>(l.items);
    w.U8(l.count);
  } else {
    DqtpList16 l;
    std::memcpy(&l, value, sizeof l);
    count = l.count, items = static_cast<const uint8_t*>(l.items);
    w.U16(l.count);
  }
  if (count && !items) return kCoderInvalidArgument;
  size_t stride = ElementLayout(row.element).Size();
  for (uint16_t i = 0; i < count; ++i) {
    int res = EncodeElement(row.element, items + stride * i, w);
    if (res) return res;
  }
  return kCoderDone;
}

// ---- methods and events -----------------------------------------------------------------
inline constexpr uint16_t kRawMethodAbove = 8191;

constexpr Kind kEvent23[] = {kU32, kU8, kOctets, kEnd};
constexpr Kind kEvent11[] = {kU32, kU8, kU32, kOctets, kEnd};
constexpr Kind kEvent16[] = {kU32, kU32, kU32, kU16, kU16, kU16, kU16, kU16, kOctets, kEnd};
constexpr Kind kEvent26[] = {kU8, kU32, kOctets, kEnd};

const Kind* EventBody(uint16_t id) {
  switch (id) {
    case 2:
    case 3: return kEvent23;
    case 11: return kEvent11;
    case 16: return kEvent16;
    case 26: return kEvent26;
    default: return nullptr;
  }
}

// ---- op rows ------------------------------------------------------------------------------
int EncodeData(uint16_t op, const void* request, Writer& w) {
  if (!request) return kCoderInvalidArgument;
  switch (op) {
    case kOpEcho: {
      auto* q = static_cast<const DqtpEchoRequest*>(request);
      if (q->length && !q->bytes) return kCoderInvalidArgument;
      w.Bytes(q->bytes, q->length);
      return kCoderDone;
    }
    case kOpSet: {
      auto* q = static_cast<const DqtpAttributeValue*>(request);
      const ValueRow* row = FindValueRow(q->attribute);
      if (!row) return kCoderInvalidArgument;
      w.U32(q->object), w.U16(q->attribute);
      return EncodeListForm(*row, q->value, w);
    }
    case kOpGet: {
      auto* q = static_cast<const DqtpAttributeRequest*>(request);
      w.U32(q->object), w.U16(q->attribute);
      return kCoderDone;
    }
    case kOpList: {
      auto* q = static_cast<const DqtpListRequest*>(request);
      w.U16(q->a), w.U16(q->b), w.U8(q->c), w.U32(q->object), w.U16(q->attribute), w.U16(q->d);
      return kCoderDone;
    }
    case kOpListAttributes: {
      auto* q = static_cast<const DqtpListAttributesRequest*>(request);
      if (q->count && !q->attributes) return kCoderInvalidArgument;
      w.U16(q->a), w.U16(q->b), w.U8(q->c), w.U32(q->object), w.U16(q->count);
      for (uint16_t i = 0; i < q->count; ++i) w.U16(q->attributes[i]);
      return kCoderDone;
    }
    case kOpListObjects: {
      auto* q = static_cast<const DqtpListObjectsRequest*>(request);
      w.U16(q->a), w.U16(q->b), w.U8(q->c), w.U16(q->d), w.U16(q->e);
      return kCoderDone;
    }
    case kOpAppendToList: {
      auto* q = static_cast<const DqtpListChange*>(request);
      const ValueRow* row = FindValueRow(q->attribute);
      if (!row || !q->value) return kCoderInvalidArgument;
      w.U8(q->a), w.U32(q->object), w.U16(q->attribute), w.U16(q->b);
      return EncodeElement(row->element, static_cast<const uint8_t*>(q->value), w);
    }
    case kOpDeleteFromList: {
      auto* q = static_cast<const DqtpListRemoval*>(request);
      if (q->kind < 1 || q->kind > 3) return kCoderInvalidArgument;
      w.U8(q->kind), w.U32(q->object), w.U16(q->attribute);
      if (q->kind == 1) return kCoderDone;
      if (!q->pointer) return kCoderInvalidArgument;
      if (q->kind == 2) {
        uint16_t v;
        std::memcpy(&v, q->pointer, 2);
        w.U16(v);
        return kCoderDone;
      }
      const ValueRow* row = FindValueRow(q->attribute);
      if (!row) return kCoderInvalidArgument;
      return EncodeElement(row->element, static_cast<const uint8_t*>(q->pointer), w);
    }
    case kOpExecuteMethod: {
      auto* q = static_cast<const DqtpMethodRequest*>(request);
      const uint8_t* params = static_cast<const uint8_t*>(q->parameters);
      if (q->method == 102) {
        w.U32(q->object), w.U16(q->method);
      } else if (q->method == 103) {
        if (!params) return kCoderInvalidArgument;
        w.U32(q->object), w.U16(q->method), w.U8(params[0]);
      } else if (q->method > kRawMethodAbove) {
        if (q->parameter_length && !params) return kCoderInvalidArgument;
        w.U32(q->object), w.U16(q->method), w.Bytes(params, q->parameter_length);
      } else {
        return kCoderInvalidArgument;
      }
      return kCoderDone;
    }
    case kOpCancelJob:
    case kOpEnable:
    case kOpDisable: {
      uint32_t v;
      std::memcpy(&v, request, 4);
      w.U32(v);
      return kCoderDone;
    }
    case kOpContinue:
    case kOpReset: {
      auto* q = static_cast<const DqtpWordByte*>(request);
      w.U32(q->word), w.U8(q->byte);
      return kCoderDone;
    }
    case kOpListObjectAttributes: {
      auto* q = static_cast<const DqtpListObjectAttributesRequest*>(request);
      if (q->count && !q->attributes) return kCoderInvalidArgument;
      w.U16(q->a), w.U16(q->b), w.U8(q->c), w.U16(q->d), w.U16(q->count);
      for (uint16_t i = 0; i < q->count; ++i) w.U16(q->attributes[i]);
      return kCoderDone;
    }
    default: return kCoderNoOpRow;
  }
}

// Least reply data each op's decoder accepts; 0 for ops without a row.
size_t LeastReplyData(uint16_t op) {
  switch (op) {
    case kOpEcho: return 1;
    case kOpSet:
    case kOpGet: return 7;
    case kOpList: return 15;
    case kOpListAttributes: return 9;
    case kOpListObjects: return 11;
    case kOpAppendToList:
    case kOpDeleteFromList: return 8;
    case kOpEvent: return 5;
    case kOpExecuteMethod: return 6;
    case kOpCancelJob:
    case kOpEnable:
    case kOpDisable: return 4;
    case kOpContinue: return 8;
    case kOpReset: return 5;
    case kOpListObjectAttributes: return 6;
    default: return 0;
  }
}

// Decodes the reply data of op into rec (the fixed record, always writable) and the arena.
int DecodeData(uint16_t op, Reader& r, Arena& a, uint8_t* rec, size_t request_data_length) {
  if (r.left < LeastReplyData(op)) return kCoderShortData;
  switch (op) {
    case kOpEcho: {
      auto* q = reinterpret_cast<DqtpEchoReply*>(rec);
      if (request_data_length) {
        size_t n = r.left;
        const uint8_t* src;
        r.Bytes(n, &src);
        uint8_t* dst = a.Take((n + 3) & ~size_t{3}, 1);
        if (dst) std::memcpy(dst, src, n);
        q->first = 0, q->bytes = dst, q->length = static_cast<uint32_t>(n);
      } else {
        r.U8(&q->first);
        q->bytes = nullptr, q->length = 0;
      }
      return kCoderDone;
    }
    case kOpSet:
    case kOpGet: {
      auto* q = reinterpret_cast<DqtpAttributeReply*>(rec);
      r.U32(&q->object), r.U16(&q->attribute);
      const ValueRow* row = FindValueRow(q->attribute);
      if (!row) return kCoderUnknownId;
      return DecodeListForm(*row, r, a, &q->value);
    }
    case kOpList: {
      auto* q = reinterpret_cast<DqtpListReply*>(rec);
      r.U16(&q->a), r.U8(&q->b), r.U32(&q->object), r.U16(&q->attribute), r.U16(&q->c),
          r.U16(&q->d), r.U16(&q->count);
      const ValueRow* row = FindValueRow(q->attribute);
      if (!row) return kCoderUnknownId;
      auto** values = q->count ? reinterpret_cast<void**>(a.Take(sizeof(void*) * q->count, alignof(void*)))
                               : nullptr;
      for (uint16_t i = 0; i < q->count; ++i) {
        int res = DecodeSingle(*row, r, a, values ? &values[i] : nullptr);
        if (res) return res;
      }
      q->values = values;
      return kCoderDone;
    }
    case kOpListAttributes: {
      auto* q = reinterpret_cast<DqtpAttributeListReply*>(rec);
      r.U16(&q->a), r.U8(&q->b), r.U32(&q->object), r.U16(&q->count);
      auto* entries = q->count ? reinterpret_cast<DqtpAttributeEntry*>(
                                     a.Take(sizeof(DqtpAttributeEntry) * q->count, alignof(DqtpAttributeEntry)))
                               : nullptr;
      for (uint16_t i = 0; i < q->count; ++i) {
        uint16_t attribute;
        if (!r.U16(&attribute)) return kCoderShortData;
        const ValueRow* row = FindValueRow(attribute);
        if (!row) return kCoderUnknownId;
        void* value = nullptr;
        int res = DecodeListForm(*row, r, a, &value);
        if (res) return res;
        if (entries) entries[i] = {attribute, value};
      }
      q->entries = entries;
      return kCoderDone;
    }
    case kOpListObjects: {
      auto* q = reinterpret_cast<DqtpObjectListReply*>(rec);
      r.U16(&q->a), r.U8(&q->b), r.U16(&q->c), r.U16(&q->d), r.U16(&q->e), r.U16(&q->count);
      const uint8_t* src;
      if (!r.Bytes(size_t{4} * q->count, &src)) return kCoderShortData;
      auto* objects = q->count ? reinterpret_cast<uint32_t*>(a.Take(size_t{4} * q->count, 4)) : nullptr;
      for (uint16_t i = 0; objects && i < q->count; ++i) objects[i] = LoadBe32(src + 4 * i);
      q->objects = objects;
      return kCoderDone;
    }
    case kOpAppendToList:
    case kOpDeleteFromList: {
      auto* q = reinterpret_cast<DqtpListChangeReply*>(rec);
      r.U32(&q->a), r.U16(&q->b), r.U16(&q->c);
      return kCoderDone;
    }
    case kOpEvent: {
      auto* q = reinterpret_cast<DqtpEventReport*>(rec);
      r.U32(&q->object), r.U8(&q->count);
      auto* entries = q->count ? reinterpret_cast<DqtpEventEntry*>(
                                     a.Take(sizeof(DqtpEventEntry) * q->count, alignof(DqtpEventEntry)))
                               : nullptr;
      for (uint8_t i = 0; i < q->count; ++i) {
        uint16_t id;
        uint8_t skipped;
        if (!r.U16(&id) || !r.U8(&skipped)) return kCoderShortData;
        const Kind* prog = EventBody(id);
        if (!prog) return kCoderUnknownId;
        Cursor lay = ElementLayout(prog);
        uint8_t* body = a.Take(lay.Size(), lay.max_align);
        size_t before = r.left;
        int res = DecodeElement(prog, r, a, body);
        if (res) return res;
        // The unrounded decoded size: the record and its string bytes.
        size_t string_bytes = before - r.left;
        size_t wire_fixed = 0;
        for (const Kind* k = prog; *k != kEnd; ++k)
          wire_fixed += *k == kU8 ? 1 : *k == kU16 ? 2 : *k == kU32 ? 4 : 1;
        size_t length = lay.Size() + (string_bytes - wire_fixed);
        if (entries) entries[i] = {id, static_cast<uint8_t>(std::min<size_t>(length, 255)), body};
      }
      q->entries = entries;
      return kCoderDone;
    }
    case kOpExecuteMethod: {
      auto* q = reinterpret_cast<DqtpMethodReply*>(rec);
      r.U32(&q->object), r.U16(&q->method);
      q->results = nullptr, q->result_length = 0;
      if (q->method == 102 || q->method == 103) return kCoderDone;
      if (q->method <= kRawMethodAbove) return kCoderUnknownId;
      size_t n = r.left;
      const uint8_t* src;
      r.Bytes(n, &src);
      uint8_t* dst = n ? a.Take(n, 1) : nullptr;
      if (dst) std::memcpy(dst, src, n);
      q->results = dst;
      q->result_length = static_cast<uint16_t>(n);
      return kCoderDone;
    }
    case kOpCancelJob:
    case kOpEnable:
    case kOpDisable: {
      r.U32(&reinterpret_cast<DqtpWordReply*>(rec)->word);
      return kCoderDone;
    }
    case kOpContinue: {
      auto* q = reinterpret_cast<DqtpWordWordReply*>(rec);
      r.U32(&q->word0), r.U32(&q->word1);
      return kCoderDone;
    }
    case kOpReset: {
      auto* q = reinterpret_cast<DqtpWordByteReply*>(rec);
      r.U32(&q->word), r.U8(&q->byte);
      return kCoderDone;
    }
    case kOpListObjectAttributes: {
      auto* q = reinterpret_cast<DqtpObjectAttributeReply*>(rec);
      r.U16(&q->a), r.U16(&q->b), r.U16(&q->count);
      auto* entries = q->count ? reinterpret_cast<DqtpObjectAttributeEntry*>(a.Take(
                                     sizeof(DqtpObjectAttributeEntry) * q->count, alignof(DqtpObjectAttributeEntry)))
                               : nullptr;
      for (uint16_t i = 0; i < q->count; ++i) {
        uint32_t object;
        uint16_t attribute;
        if (!r.U32(&object) || !r.U16(&attribute)) return kCoderShortData;
        const ValueRow* row = FindValueRow(attribute);
        if (!row) return kCoderUnknownId;
        void* value = nullptr;
        int res = DecodeListForm(*row, r, a, &value);
        if (res) return res;
        if (entries) entries[i] = {object, attribute, value};
      }
      q->entries = entries;
      return kCoderDone;
    }
    default: return kCoderNoOpRow;
  }
}

// Largest reply record, for the measuring pass's scratch record.
constexpr size_t kMaxReplyRecord = 64;

}  // namespace

int ValueRowOf(uint16_t attribute) {
  const ValueRow* row = FindValueRow(attribute);
  return row ? static_cast<int>(row - kValueRows) + 1 : 0;
}

size_t ReplyRecordSize(uint16_t op) {
  switch (op) {
    case kOpEcho: return sizeof(DqtpEchoReply);
    case kOpSet:
    case kOpGet: return sizeof(DqtpAttributeReply);
    case kOpList: return sizeof(DqtpListReply);
    case kOpListAttributes: return sizeof(DqtpAttributeListReply);
    case kOpListObjects: return sizeof(DqtpObjectListReply);
    case kOpAppendToList:
    case kOpDeleteFromList: return sizeof(DqtpListChangeReply);
    case kOpEvent: return sizeof(DqtpEventReport);
    case kOpExecuteMethod: return sizeof(DqtpMethodReply);
    case kOpCancelJob:
    case kOpEnable:
    case kOpDisable: return sizeof(DqtpWordReply);
    case kOpContinue: return sizeof(DqtpWordWordReply);
    case kOpReset: return sizeof(DqtpWordByteReply);
    case kOpListObjectAttributes: return sizeof(DqtpObjectAttributeReply);
    default: return 0;
  }
}
static_assert(sizeof(DqtpListReply) <= kMaxReplyRecord && sizeof(DqtpEchoReply) <= kMaxReplyRecord &&
              sizeof(DqtpObjectListReply) <= kMaxReplyRecord);

DqtpMemoryBlock* ReplyBlock(uint16_t op, void* record) {
  if (!record) return nullptr;
  switch (op) {
    case kOpEcho: return &static_cast<DqtpEchoReply*>(record)->block;
    case kOpSet:
    case kOpGet: return &static_cast<DqtpAttributeReply*>(record)->block;
    case kOpList: return &static_cast<DqtpListReply*>(record)->block;
    case kOpListAttributes: return &static_cast<DqtpAttributeListReply*>(record)->block;
    case kOpListObjects: return &static_cast<DqtpObjectListReply*>(record)->block;
    case kOpEvent: return &static_cast<DqtpEventReport*>(record)->block;
    case kOpExecuteMethod: return &static_cast<DqtpMethodReply*>(record)->block;
    case kOpListObjectAttributes: return &static_cast<DqtpObjectAttributeReply*>(record)->block;
    default: return nullptr;
  }
}

int EncodeRequest(DqtpHeader* header, const void* request, std::vector<uint8_t>* packet) {
  if (!header || !packet) return kCoderInvalidArgument;
  if (header->version != kVersion) return kCoderMalformedPacket;
  if (!LeastReplyData(header->op) || header->op == kOpEvent) return kCoderNoOpRow;
  Writer count;
  int res = EncodeData(header->op, request, count);
  if (res) return res;
  if (count.size > 0xFFFF) return kCoderInvalidArgument;
  header->data_length = static_cast<uint16_t>(count.size);
  packet->assign(kHeaderSize + count.size, 0);
  EncodeHeader(*header, packet->data());
  Writer out;
  out.out = packet->data() + kHeaderSize;
  return EncodeData(header->op, request, out);
}

void FreeBlock(DqtpMemoryBlock* block) {
  if (block && (block->flags & kBlockAllocated)) {
    std::free(block->pointer);
    block->pointer = nullptr;
    block->size = 0;
    block->flags = 0;
  }
}

void FreeReply(uint16_t op, void* record) {
  if (!record) return;
  FreeBlock(ReplyBlock(op, record));
  std::free(record);
}

DecodeResult DecodePacket(const uint8_t* packet, size_t length, const uint8_t* request_packet,
                          size_t request_length, void* record) {
  DecodeResult out;
  out.record = record;
  DqtpHeader h;
  if (DecodeHeader(packet, length, &h) != kCoderDone) {
    out.coder = kCoderMalformedPacket;
    return out;
  }
  out.op = h.op;
  out.status = h.status;
  bool listing = h.op == kOpList || h.op == kOpListAttributes || h.op == kOpListObjects ||
                 h.op == kOpListObjectAttributes;
  bool decode;
  if (h.status == 1 || h.status == 18) {
    decode = true;
  } else if (h.status == 4) {
    decode = listing;
  } else if (h.op == kOpEvent) {
    out.status = 0;
    decode = true;
  } else {
    decode = false;
  }
  if (!decode) return out;
  if (!LeastReplyData(h.op)) {
    out.coder = kCoderNoOpRow;
    return out;
  }
  if (h.data_length > length - kHeaderSize) {
    out.coder = kCoderShortData;
    return out;
  }
  size_t request_data = 0;
  if (h.op == kOpEcho && request_packet && request_length >= kHeaderSize)
    request_data = LoadBe16(request_packet + 8);

  // Measuring pass into a scratch record: checks every length and sizes the block.
  alignas(std::max_align_t) uint8_t scratch[kMaxReplyRecord] = {};
  Reader r{packet + kHeaderSize, h.data_length};
  Arena measure;
  int res = DecodeData(h.op, r, measure, scratch, request_data);
  if (res) {
    out.coder = res;
    return out;
  }
  // Block sizes are 16-bit: a reply that would decode larger is refused.
  if (measure.used > 0xFFFF) {
    out.coder = kCoderNoMemory;
    return out;
  }
  bool own_record = !record;
  uint8_t* rec = static_cast<uint8_t*>(record);
  if (own_record) {
    rec = static_cast<uint8_t*>(std::calloc(1, ReplyRecordSize(h.op)));
    if (!rec) {
      out.coder = kCoderNoMemory;
      return out;
    }
  }
  DqtpMemoryBlock* block = ReplyBlock(h.op, rec);
  size_t needed = measure.used;
  bool allocated_here = false;
  void* old_pointer = block ? block->pointer : nullptr;
  if (block && needed) {
    if (!block->pointer && block->size == 0) {
      block->pointer = std::malloc(needed);
      if (!block->pointer) res = kCoderNoMemory;
      else block->size = static_cast<uint16_t>(needed), block->flags = kBlockAllocated | kBlockMayGrow | kBlockHeldForCallback, allocated_here = true;
    } else if (block->size < needed) {
      if (!(block->flags & kBlockMayGrow)) {
        res = kCoderBufferTooSmall;
      } else {
        void* grown = (block->flags & kBlockAllocated) ? std::realloc(block->pointer, needed) : std::malloc(needed);
        if (!grown) {
          res = kCoderNoMemory;
        } else {
          block->pointer = grown;
          block->size = static_cast<uint16_t>(needed);
          block->flags |= kBlockAllocated | kBlockGrown;
        }
      }
    }
    if (!res) std::memset(block->pointer, 0, needed);
  }
  if (!res) {
    Reader r2{packet + kHeaderSize, h.data_length};
    Arena fill;
    fill.writing = true;
    fill.base = block ? static_cast<uint8_t*>(block->pointer) : nullptr;
    res = DecodeData(h.op, r2, fill, rec, request_data);
  }
  if (res) {
    if (allocated_here) {
      std::free(block->pointer);
      block->pointer = old_pointer;
      block->size = 0;
      block->flags = 0;
    }
    if (own_record) std::free(rec);
    out.record = own_record ? nullptr : record;
    out.coder = res;
    return out;
  }
  out.record = rec;
  out.decoded = true;
  return out;
}

void EventMask::Set(uint16_t id) {
  if (id >= 1 && id <= 32) words[0] |= 1u << (id - 1);
  else if (id >= 33 && id <= 132) words[1] |= 1u << (((id - 101) % 32 + 32) % 32);
  else if (id >= 133 && id <= 232) words[2] |= 1u << (((id - 201) % 32 + 32) % 32);
}

bool EventMask::Has(uint16_t id) const {
  if (id == 0) return !Empty();
  EventMask one;
  one.Set(id);
  return (one.words[0] & words[0]) || (one.words[1] & words[1]) || (one.words[2] & words[2]);
}

}  // namespace dqtp
