/*
 * Decodes and encodes attribute values and event bodies, converting between the wire's big-endian
 * forms and host records laid out under natural alignment. Each attribute maps to a ValueRow,
 * whose element is a list of Field codes, optionally preceded by a one- or two-byte list count.
 * RecordLayout computes the record offsets for both decoding and encoding, so both sides agree on
 * record shape. Decoded records, strings and arrays are carved from an Arena. A pass with writing
 * false only sums the space needed; a pass with writing true fills it, taking blocks in the same
 * order. Registration entries, tray bodies and network addresses have their own coders.
 */
#include "dqtpapi/portable/dqtp_value_coder.h"

#include <algorithm>
#include <cstring>

#include "contracts/portable/dqtp_address.h"
#include "dqtpapi/portable/dqtp_coder.h"

namespace dqtp {

// Rounds used up to the alignment (never below 4), then reserves n bytes. For example, used 5 with
// align 2 gives al 4, a block at 8, and used 8+n. The rounding assumes a power-of-two alignment.
// When writing is false it returns null, so callers skip their writes while used still grows.
uint8_t* Arena::Take(size_t n, size_t align) {
  size_t al = std::max<size_t>(align, 4);
  size_t at = (used + al - 1) & ~(al - 1);
  used = at + n;
  return writing ? base + at : nullptr;
}

// Maps the reader's state to a result, for fields whose individual reads are not checked.
int ReadResult(const ByteReader& r) { return r.Ok() ? kCoderDone : kCoderShortData; }

// ---- element layouts ------------------------------------------------------------------
// One field of an element: its wire form and the record field it decodes into.
enum Field : uint8_t {
  // Because kEnd is zero, any unset slot of a row's element array ends the element.
  kEnd,           // ends an element (zero, so unused places of a row end it)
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

namespace {

// Offsets of a record's fields under natural alignment.
struct RecordLayout {
  size_t at = 0;
  size_t max_align = 1;
  // Rounds at up to align, returns that offset, and advances past size. For kU8 then kU32 the
  // offsets are 0 and 4.
  size_t Place(size_t size, size_t align) {
    at = (at + align - 1) & ~(align - 1);
    size_t off = at;
    at += size;
    max_align = std::max(max_align, align);
    return off;
  }
  // Rounds the end up to the largest alignment, so consecutive records in a list stay aligned.
  // kU32 then kU8 ends at 5 and gives size 8.
  size_t Size() const { return (at + max_align - 1) & ~(max_align - 1); }
};

template <typename T>
void Put(uint8_t* rec, size_t off, T v) {
  // A null record, as in the sizing pass, drops the value.
  if (rec) std::memcpy(rec + off, &v, sizeof v);
}
template <typename T>
T Get(const uint8_t* rec, size_t off) {
  T v;
  std::memcpy(&v, rec + off, sizeof v);
  return v;
}

}  // namespace

// ---- the value rows -------------------------------------------------------------------
inline constexpr size_t kElementFields = 8;   // fields of the longest element, and its end
inline constexpr size_t kRowAttributes = 11;  // attributes of the longest row, and its 0

// count_width decides whether the value is a single element or a counted list of elements.
struct ValueRow {
  Field element[kElementFields];
  uint8_t count_width;                   // 0: no list form; 1 or 2: width of the list count
  uint16_t attributes[kRowAttributes];  // 0-terminated
};

namespace {

// An attribute's row is the first that lists it; ValueRowOf numbers them from 1, in this
// order.
constexpr ValueRow kValueRows[] = {
    /* 1 */ {{kU8}, 0, {2008, 2016, 2015, 45, 125, 10401, 10003, 1012, 57, 1011}},
    /* 2 */ {{kU16}, 0, {2007, 2004, 2023, 2082, 2049, 10407, 10406, 10002, 10004, 23}},
    /* 3 */ {{kU32}, 0, {2006, 2040, 2041, 2017, 2083, 36}},
    /* 4 */ {{kU16, kU16}, 0, {121, 117}},
    /* 5 */ {{kU32, kU32}, 0, {9, 2060, 2074, 2075}},
    /* 6 */ {{kU16}, 2, {112}},
    /* 7 */ {{kU32}, 2, {76}},
    /* 8 */ {{kU8, kU8}, 1, {2050, 99, 2053, 2059, 2058}},
    /* 9 */ {{kU16, kU8}, 2, {80, 1001, 1002, 116, 63, 66, 65, 68, 111}},
    /* 10 */ {{kU32, kU8}, 1, {78}},
    /* 11 */ {{kU8, kU16, kU16}, 0, {58}},
    /* 12 */ {{kOctets}, 0, {8, 118, 122, 124, 10402, 10001}},
    /* 13 */ {{kU16, kOctetsPacked}, 0, {6, 10, 11, 4, 1019, 1017, 1018}},
    /* 14 */ {{kU8, kU8, kOctets, kU8, kU8}, 0, {2009}},
    /* 15 */ {{kU8, kOctets, kU8, kU16, kU8, kOctets, kU8}, 1, {2088}},
    /* 16 */ {{kU8, kU8, kOctets}, 0, {0x7EE}},
    /* 17 */ {{kU8, kOctets, kBody, kU8, kOctets, kU8, kU8}, 1, {2085}},
    /* 18 */ {{kU8, kU16, kBodyArray}, 1, {2086}},
    /* 19 */ {{kU8, kU8, kU8, kOctets}, 0, {27}},
    /* 20 */ {{kU8, kU8, kOctets}, 0, {126}},
    /* 21 */ {{kRegEntry}, 1, {kAttributeRegistrations}},
    /* 22 */ {{kU8, kOctets, kOctets}, 0, {46}},
    /* 23 */ {{kU8, kOctets, kOctets, kU8}, 1, {100}},
    /* 24 */ {{kU16, kU32, kOctets}, 1, {1013}},
    /* 25 */ {{kOct4, kU16}, 0, {1008}},
    /* 26 */ {{kOct4, kU16}, 1, {1007}},
    /* 27 */ {{kU16, kPairArray}, 2, {1009}},
};

// Every row's element and attribute list ends inside the row.
constexpr bool RowsEndInside() {
  // Requiring the last slot to be kEnd or 0 keeps every loop over a row's element or attribute
  // list from running past its array.
  for (const ValueRow& row : kValueRows)
    if (row.element[kElementFields - 1] != kEnd || row.attributes[kRowAttributes - 1] != 0) return false;
  return true;
}
static_assert(RowsEndInside(), "a value row holds more fields or attributes than it has room for");

// Record size and alignment of an element.
RecordLayout ElementLayout(const Field* element) {
  // Makes the same Place calls, in the same order, as DecodeElement and EncodeElement, so the size
  // and offsets match where those functions write and read.
  RecordLayout c;
  for (const Field* k = element; *k != kEnd; ++k) {
    switch (*k) {
      case kU8: c.Place(1, 1); break;
      case kU16: c.Place(2, 2); break;
      case kU32: c.Place(4, 4); break;
      case kOct4: c.Place(4, 1); break;
      case kOctets: c.Place(sizeof(DqtpOctets), alignof(DqtpOctets)); break;
      // The length byte and the pointer are placed separately; the pointer lands at the next
      // pointer-aligned offset after the length.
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

// ---- tray bodies (value rows 17 and 18) -------------------------------------------------
int DecodeBody(uint8_t kind, ByteReader& r, DqtpBody* out) {
  // Decodes into a local copy, so out is written only after every read has succeeded.
  DqtpBody b{};
  if (kind == kDqtpBodyKind1) {
    b.kind1.paper_size = r.Be16();
    b.kind1.value0 = r.Be32();
    b.kind1.value1 = r.Be32();
    b.kind1.flag = r.U8();
    for (uint32_t& w : b.kind1.words) w = r.Be32();
  } else if (kind == kDqtpBodyKind2) {
    for (uint32_t& w : b.kind2.first) w = r.Be32();
    for (uint32_t& w : b.kind2.second) w = r.Be32();
    b.kind2.flag = r.U8();
    for (uint32_t& w : b.kind2.words) w = r.Be32();
  } else {
    // Any kind other than the two known body kinds is refused before anything is read.
    return kCoderUnknownId;
  }
  // Short reads are checked once after the whole body rather than per field.
  if (!r.Ok()) return kCoderShortData;
  if (out) std::memcpy(out, &b, sizeof b);
  return kCoderDone;
}

int EncodeBody(uint8_t kind, const DqtpBody& b, ByteWriter& w) {
  if (kind == kDqtpBodyKind1) {
    w.Be16(b.kind1.paper_size);
    w.Be32(b.kind1.value0);
    w.Be32(b.kind1.value1);
    w.U8(b.kind1.flag);
    for (uint32_t v : b.kind1.words) w.Be32(v);
  } else if (kind == kDqtpBodyKind2) {
    for (uint32_t v : b.kind2.first) w.Be32(v);
    for (uint32_t v : b.kind2.second) w.Be32(v);
    w.U8(b.kind2.flag);
    for (uint32_t v : b.kind2.words) w.Be32(v);
  } else {
    return kCoderInvalidArgument;
  }
  return kCoderDone;
}

// ---- network addresses inside registration entries --------------------------------------
// Total length L (type, count byte and address bytes) of each address type, 0 when unknown.
uint16_t AddressWireLength(uint16_t type) {
  // Each length is 2 type bytes plus 1 count byte plus the address bytes that EncodeAddressBytes
  // writes. Type 1 is 3 + 4 + 2 port = 9, type 6 is 3 + 17 = 20, and type 10 is 3 + two 32-bit
  // words = 11.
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

void EncodeAddressBytes(const DqtpAddress& a, ByteWriter& w) {
  // Writes nothing for a type with no case. EncodeRegEntry calls this only after AddressWireLength
  // has accepted the type.
  switch (a.type) {
    case 1:
    case 2:
      w.Bytes(a.data, 4);
      w.Be16(AddressPort(a));
      break;
    case 3:
    case 4:
    case 5:
      w.Bytes(a.data, 10);
      w.Be16(IpxSocket(a));
      break;
    case 6: w.Bytes(a.data, 17); break;
    case 7:
      // The first two bytes of data are held in host order and sent big-endian.
      w.Be16(Get<uint16_t>(a.data, 0));
      w.U8(a.data[2]);
      w.U8(a.data[3]);
      break;
    case 8: w.Bytes(a.data, 16); break;
    case 9:
      w.Bytes(a.data, 16);
      w.Be16(Get<uint16_t>(a.data, 16));
      break;
    case 10:
      // On the wire the callback and context are 32-bit words.
      w.Be32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ReceiverCallback(a))));
      w.Be32(static_cast<uint32_t>(ReceiverContext(a)));
      break;
  }
}

void DecodeAddressBytes(uint16_t type, ByteReader& r, DqtpAddress* a) {
  // Called only after DecodeRegEntry has checked the type, the length, and that enough bytes
  // remain.
  a->type = type;
  switch (type) {
    case 1:
    case 2:
      r.CopyTo(a->data, 4);
      SetAddressPort(a, r.Be16());
      break;
    case 3:
    case 4:
    case 5:
      r.CopyTo(a->data, 10);
      SetIpxSocket(a, r.Be16());
      break;
    case 6: r.CopyTo(a->data, 17); break;
    case 7: {
      uint16_t v = r.Be16();
      std::memcpy(a->data, &v, 2);
      a->data[2] = r.U8();
      a->data[3] = r.U8();
      break;
    }
    case 8: r.CopyTo(a->data, 16); break;
    case 9: {
      r.CopyTo(a->data, 16);
      uint16_t v = r.Be16();
      std::memcpy(a->data + 16, &v, 2);
      break;
    }
    case 10: {
      // Both 32-bit words are widened to uintptr_t. cb goes at the start of data and ctx at offset
      // sizeof(DqtpCallback).
      uintptr_t cb = r.Be32();
      uintptr_t ctx = r.Be32();
      std::memcpy(a->data, &cb, sizeof cb);
      std::memcpy(a->data + sizeof(DqtpCallback), &ctx, sizeof ctx);
      break;
    }
  }
}

inline constexpr uint32_t kNotifyToAddress = 7;  // the network address follows

int EncodeRegEntry(const DqtpRegistrationEntry& e, ByteWriter& w) {
  // A non-zero count needs an events array to read from.
  if (e.count && !e.events) return kCoderInvalidArgument;
  w.Be16(e.count);
  for (uint16_t i = 0; i < e.count; ++i) w.Be16(e.events[i]);
  w.Be32(e.notify_kind);
  // Only notify kind 7 carries an address; any other kind writes a zero length.
  if (e.notify_kind == kNotifyToAddress) {
    uint16_t l = AddressWireLength(e.address.type);
    if (!l) return kCoderInvalidArgument;
    w.Be16(l);
    w.Be16(e.address.type);
    // The count byte is L minus the 2 type bytes and the count byte itself: type 1 gives 9 - 3 =
    // 6.
    w.U8(static_cast<uint8_t>(l - 3));
    EncodeAddressBytes(e.address, w);
  } else {
    w.Be16(0);
  }
  w.Be32(e.final_word);
  return kCoderDone;
}

int DecodeRegEntry(ByteReader& r, Arena& a, DqtpRegistrationEntry* out) {
  DqtpRegistrationEntry e{};
  // 12 is the smallest possible entry: 2 count bytes, 4 notify-kind bytes, 2 length bytes and 4
  // final-word bytes, with no events or address.
  if (r.Remaining() < 12) return kCoderShortData;
  e.count = r.Be16();
  // The event ids are only located here. They are converted after the whole entry has been
  // checked, so nothing is copied for a bad entry.
  const uint8_t* ids = r.Bytes(size_t{2} * e.count);
  e.notify_kind = r.Be32();
  uint16_t l = r.Be16();
  // This one check covers the count, event bytes, notify kind and length reads.
  if (!r.Ok()) return kCoderShortData;
  if (e.notify_kind == kNotifyToAddress && l != 0) {
    uint16_t type = r.Be16();
    uint8_t n = r.U8();
    if (!r.Ok()) return kCoderShortData;
    if (type < 1 || type > 10) return kCoderUnknownId;
    // L must equal the type's fixed length, and the count byte must agree with it; for example,
    // type 7 needs L 7 and count 4.
    if (l != AddressWireLength(type) || n != l - 3 || r.Remaining() < n) return kCoderShortData;
    DecodeAddressBytes(type, r, &e.address);
  } else {
    // Any other notify kind, or kind 7 with a zero length, skips the address bytes unread.
    r.Skip(l);
  }
  e.final_word = r.Be32();
  if (!r.Ok()) return kCoderShortData;
  // Event ids get arena space only at this point. In the sizing pass Take returns null, so events
  // stays unset while the space is still counted.
  uint8_t* dst = e.count ? a.Take(size_t{2} * e.count, 2) : nullptr;
  if (dst) {
    for (uint16_t i = 0; i < e.count; ++i) {
      uint16_t v = zp::LoadBe16(ids + 2 * i);
      std::memcpy(dst + 2 * i, &v, 2);
    }
    e.events = reinterpret_cast<uint16_t*>(dst);
  }
  // out is written only in the filling pass.
  if (out && a.writing) std::memcpy(out, &e, sizeof e);
  return kCoderDone;
}

// ---- element coders ---------------------------------------------------------------------
int DecodeOctets(ByteReader& r, Arena& a, uint8_t* len_at, uint8_t* ptr_at) {
  // The wire form is a one-byte length followed by that many bytes; a zero length stores a null
  // pointer.
  uint8_t n = r.U8();
  const uint8_t* src = r.Bytes(n);
  if (!r.Ok()) return kCoderShortData;
  uint8_t* dst = n ? a.Take(n, 1) : nullptr;
  if (dst) std::memcpy(dst, src, n);
  // The length and pointer go into the record only in the filling pass, yet both passes take the
  // same arena space.
  if (a.writing && len_at) {
    *len_at = n;
    std::memcpy(ptr_at, &dst, sizeof dst);
  }
  return kCoderDone;
}

// Decodes one element into rec (written only in the arena's writing pass).
int DecodeElement(const Field* element, ByteReader& r, Arena& a, uint8_t* rec) {
  RecordLayout c;
  // In the sizing pass w is null, so Put and the other writes skip the record, while nested Takes
  // still count their space.
  uint8_t* w = a.writing ? rec : nullptr;
  for (const Field* k = element; *k != kEnd; ++k) {
    int res = kCoderDone;
    switch (*k) {
      case kU8: Put(w, c.Place(1, 1), r.U8()); break;
      case kU16: Put(w, c.Place(2, 2), r.Be16()); break;
      case kU32: Put(w, c.Place(4, 4), r.Be32()); break;
      case kOct4: {
        size_t off = c.Place(4, 1);
        uint8_t b[4];
        r.CopyTo(b, 4);
        if (w) std::memcpy(w + off, b, 4);
        break;
      }
      case kOctets: {
        size_t off = c.Place(sizeof(DqtpOctets), alignof(DqtpOctets));
        // The length goes at the start of the DqtpOctets record and the pointer at its bytes
        // member.
        res = DecodeOctets(r, a, w ? w + off : nullptr, w ? w + off + offsetof(DqtpOctets, bytes) : nullptr);
        break;
      }
      case kOctetsPacked: {
        size_t len_off = c.Place(1, 1);
        size_t ptr_off = c.Place(sizeof(void*), alignof(void*));
        res = DecodeOctets(r, a, w ? w + len_off : nullptr, w ? w + ptr_off : nullptr);
        break;
      }
      case kBody: {
        size_t kind_off = c.Place(1, 1);
        size_t body_off = c.Place(sizeof(DqtpBody), alignof(DqtpBody));
        uint8_t kind = r.U8();
        // The kind byte selects which body layout follows, so it must be read and checked before
        // the body.
        if (!r.Ok()) return kCoderShortData;
        Put(w, kind_off, kind);
        res = DecodeBody(kind, r, w ? reinterpret_cast<DqtpBody*>(w + body_off) : nullptr);
        break;
      }
      case kBodyArray: {
        size_t kind_off = c.Place(1, 1);
        size_t n_off = c.Place(1, 1);
        size_t ptr_off = c.Place(sizeof(void*), alignof(void*));
        uint8_t kind = r.U8();
        uint8_t n = r.U8();
        if (!r.Ok()) return kCoderShortData;
        // Kinds other than 1 and 2 are refused before any arena space is taken for the array.
        if (kind != 1 && kind != 2) return kCoderUnknownId;
        uint8_t* arr = n ? a.Take(n * sizeof(DqtpBody), alignof(DqtpBody)) : nullptr;
        // Stops at the first failing body. In the sizing pass arr is null, so bodies are read but
        // not stored.
        for (uint8_t i = 0; i < n && res == kCoderDone; ++i)
          res = DecodeBody(kind, r, arr ? reinterpret_cast<DqtpBody*>(arr) + i : nullptr);
        Put(w, kind_off, kind);
        Put(w, n_off, n);
        Put(w, ptr_off, static_cast<void*>(arr));
        break;
      }
      case kPairArray: {
        size_t n_off = c.Place(1, 1);
        size_t ptr_off = c.Place(sizeof(void*), alignof(void*));
        uint8_t n = r.U8();
        // n pairs of two 16-bit values occupy 4n wire bytes, which the loop below converts one
        // 16-bit word at a time.
        const uint8_t* src = r.Bytes(size_t{4} * n);
        if (!r.Ok()) return kCoderShortData;
        uint8_t* arr = n ? a.Take(size_t{4} * n, 2) : nullptr;
        for (size_t i = 0; arr && i < size_t{2} * n; ++i) {
          uint16_t v = zp::LoadBe16(src + 2 * i);
          std::memcpy(arr + 2 * i, &v, 2);
        }
        Put(w, n_off, n);
        Put(w, ptr_off, static_cast<void*>(arr));
        break;
      }
      case kRegEntry: {
        size_t off = c.Place(sizeof(DqtpRegistrationEntry), alignof(DqtpRegistrationEntry));
        res = DecodeRegEntry(r, a, w ? reinterpret_cast<DqtpRegistrationEntry*>(w + off) : nullptr);
        break;
      }
      case kEnd: break;
    }
    if (res != kCoderDone) return res;
  }
  // Catches short reads of plain number fields, which are not checked as they are read.
  return ReadResult(r);
}

// Reads the record at the offsets DecodeElement writes, so a decoded record re-encodes to the same
// wire form.
int EncodeElement(const Field* element, const uint8_t* rec, ByteWriter& w) {
  RecordLayout c;
  for (const Field* k = element; *k != kEnd; ++k) {
    switch (*k) {
      case kU8: w.U8(Get<uint8_t>(rec, c.Place(1, 1))); break;
      case kU16: w.Be16(Get<uint16_t>(rec, c.Place(2, 2))); break;
      case kU32: w.Be32(Get<uint32_t>(rec, c.Place(4, 4))); break;
      case kOct4: w.Bytes(rec + c.Place(4, 1), 4); break;
      case kOctets: {
        auto o = Get<DqtpOctets>(rec, c.Place(sizeof(DqtpOctets), alignof(DqtpOctets)));
        // A non-zero length with no bytes is refused before anything is written.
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
        // Sends 2n 16-bit words for n pairs.
        for (size_t i = 0; i < size_t{2} * n; ++i) w.Be16(arr[i]);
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

// ---- event bodies -------------------------------------------------------------------------
struct EventRow {
  // One row can serve several events; up to two ids fit before the terminating 0.
  uint16_t events[3];  // 0-terminated
  // Two more slots than a value element, so the nine-field body of event 16 still ends in kEnd.
  Field body[kElementFields + 2];
};
constexpr EventRow kEventRows[] = {
    {{2, 3}, {kU32, kU8, kOctets}},  // job state
    {{11}, {kU32, kU8, kU32, kOctets}},  // job removed
    {{16}, {kU32, kU32, kU32, kU16, kU16, kU16, kU16, kU16, kOctets}},
    {{26}, {kU8, kU32, kOctets}},
};

// Linear search. An event that is not listed returns null, which DecodeEventBody reports as
// kCoderUnknownId.
const Field* EventBody(uint16_t event) {
  for (const EventRow& row : kEventRows)
    for (const uint16_t* id = row.events; *id; ++id)
      if (*id == event) return row.body;
  return nullptr;
}

}  // namespace

// Returns the first row whose attribute list holds the id, so an id listed twice resolves to the
// earlier row.
const ValueRow* FindValueRow(uint16_t attribute) {
  for (const ValueRow& row : kValueRows)
    for (const uint16_t* id = row.attributes; *id; ++id)
      if (*id == attribute) return &row;
  return nullptr;
}

int ValueRowOf(uint16_t attribute) {
  const ValueRow* row = FindValueRow(attribute);
  // The pointer difference gives the zero-based index. For example, attribute 112 is in the sixth
  // row and gives 6; an unlisted attribute gives 0.
  return row ? static_cast<int>(row - kValueRows) + 1 : 0;
}

// In the sizing pass rec and *value are null, but the record space is still counted.
int DecodeSingle(const ValueRow& row, ByteReader& r, Arena& a, void** value) {
  RecordLayout lay = ElementLayout(row.element);
  uint8_t* rec = a.Take(lay.Size(), lay.max_align);
  int res = DecodeElement(row.element, r, a, rec);
  if (value) *value = rec;
  return res;
}

int DecodeListForm(const ValueRow& row, ByteReader& r, Arena& a, void** value) {
  if (!row.count_width) return DecodeSingle(row, r, a, value);
  // A count_width of 1 reads a one-byte count; 2 reads a big-endian two-byte count.
  uint16_t count = row.count_width == 1 ? r.U8() : r.Be16();
  if (!r.Ok()) return kCoderShortData;
  // The list header is taken before the items array, so both passes take blocks in the same order.
  uint8_t* list = row.count_width == 1 ? a.Take(sizeof(DqtpList8), alignof(DqtpList8))
                                       : a.Take(sizeof(DqtpList16), alignof(DqtpList16));
  RecordLayout lay = ElementLayout(row.element);
  size_t stride = lay.Size();
  // Items sit stride apart, where stride is the element size rounded to its alignment. With kU32,
  // kU8 elements and count 3, this is 24 bytes.
  uint8_t* items = count ? a.Take(stride * count, lay.max_align) : nullptr;
  for (uint16_t i = 0; i < count; ++i) {
    int res = DecodeElement(row.element, r, a, items ? items + stride * i : nullptr);
    if (res) return res;
  }
  if (list) {
    if (row.count_width == 1) {
      // count fits in a byte because it was read as a one-byte count.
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

int EncodeSingle(const ValueRow& row, const void* value, ByteWriter& w) {
  return EncodeElement(row.element, static_cast<const uint8_t*>(value), w);
}

// Mirrors DecodeListForm: writes the count in the row's width, then each element at the same
// stride.
int EncodeListForm(const ValueRow& row, const void* value, ByteWriter& w) {
  if (!value) return kCoderInvalidArgument;
  if (!row.count_width) return EncodeSingle(row, value, w);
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
    w.Be16(l.count);
  }
  if (count && !items) return kCoderInvalidArgument;
  size_t stride = ElementLayout(row.element).Size();
  for (uint16_t i = 0; i < count; ++i) {
    int res = EncodeElement(row.element, items + stride * i, w);
    if (res) return res;
  }
  return kCoderDone;
}

int DecodeEventBody(uint16_t event, ByteReader& r, Arena& a, void** body, uint8_t* length) {
  const Field* layout = EventBody(event);
  if (!layout) return kCoderUnknownId;
  RecordLayout lay = ElementLayout(layout);
  uint8_t* rec = a.Take(lay.Size(), lay.max_align);
  // Comparing Remaining before and after the decode gives the number of wire bytes it consumed.
  size_t before = r.Remaining();
  int res = DecodeElement(layout, r, a, rec);
  if (res) return res;
  // The unrounded decoded size: the record and its string bytes. Event bodies hold only
  // numbers and octet strings, whose length byte counts as one fixed wire byte.
  size_t wire_bytes = before - r.Remaining();
  // For event 26 with a 5-byte string, wire_fixed is 1 + 4 + 1 = 6 and wire_bytes is 11, so 5 is
  // added to the record size. The sum is capped at 255.
  size_t wire_fixed = 0;
  // Each plain field is counted at its wire width, and each octet string at one byte for its
  // length. wire_bytes minus wire_fixed therefore leaves just the string bytes.
  for (const Field* k = layout; *k != kEnd; ++k) wire_fixed += *k == kU16 ? 2 : *k == kU32 ? 4 : 1;
  *body = rec;
  *length = static_cast<uint8_t>(std::min<size_t>(lay.Size() + (wire_bytes - wire_fixed), 255));
  return kCoderDone;
}

}  // namespace dqtp
