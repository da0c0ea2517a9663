/*
 * Converts the control-protocol library's answers (attribute values, status octets, variable
 * results and method results) into the agent's property list values. DqtpListValues collects the
 * values and keeps its own copies of text and record bytes. Fill then points a PropertyList at
 * those copies, so the list is usable only while the DqtpListValues lives and until it is next
 * cleared. ConvertAttributeValue reads the value in the layout its attribute number has, and tray
 * attributes are further split by property. Where nothing fits, a single "?" text takes the place
 * of the values.
 */
#include "agent/portable/dqtp_conversions.h"

#include <algorithm>
#include <cstring>

#include "base/portable/byte_io.h"
#include "contracts/portable/property_ids.h"

namespace zp {

// Success gives 0, a bad argument -87, time-out and disconnection both -1460, and any other result
// the catch-all -30.
int32_t DqtpReadError(uint16_t result) {
  switch (result) {
    case dqtp::kResultSuccess: return 0;
    case dqtp::kResultBadArgument: return -87;
    case dqtp::kResultTimeout:
    case dqtp::kResultDisconnected: return -1460;
    default: return -30;
  }
}

// The same mapping as for reads, except that the catch-all -30 becomes -29; specific codes pass
// through unchanged.
int32_t DqtpWriteError(uint16_t result) {
  const int32_t e = DqtpReadError(result);
  return e == -30 ? -29 : e;
}

// --- list values ---------------------------------------------------------------------

void DqtpListValues::AddNumber(uint32_t number) {
  // A number is carried in the value itself with size 4 and owns no bytes, so data_bytes_ does not
  // change.
  values_.push_back(PropertyValue{kValueNumber, 4, number});
}

void DqtpListValues::AddText(const char* text, size_t length) {
  // Clamped so that the size with its terminator fits in uint16: 0xFFFE + 1 = 0xFFFF. Longer text
  // is cut short.
  if (length > 0xFFFE) length = 0xFFFE;
  // The value keeps a raw pointer into this array. The pointer stays valid when data_ grows,
  // because moving a unique_ptr does not move the bytes it owns.
  auto data = std::make_unique<uint8_t[]>(length + 1);
  std::memcpy(data.get(), text, length);
  data[length] = 0;
  values_.push_back(PropertyValue{kValueText, static_cast<uint16_t>(length + 1),
                                  reinterpret_cast<uintptr_t>(data.get())});
  // Counts the terminator too, since Fill's size is built from this total.
  data_bytes_ += static_cast<uint32_t>(length + 1);
  data_.push_back(std::move(data));
}

void DqtpListValues::AddTextOrUnknown(const uint8_t* bytes, size_t length) {
  // Empty or missing text reads as "?", the same text that SetFailure leaves.
  if (length == 0 || bytes == nullptr)
    AddText("?", 1);
  else
    AddText(reinterpret_cast<const char*>(bytes), length);
}

void DqtpListValues::AddRecord(const uint8_t* bytes, uint16_t length) {
  // Allocates at least one byte, so a zero-length record still gets a distinct buffer.
  auto data = std::make_unique<uint8_t[]>(length ? length : 1);
  std::memcpy(data.get(), bytes, length);
  values_.push_back(PropertyValue{kValueBytes, length, reinterpret_cast<uintptr_t>(data.get())});
  data_bytes_ += length;
  data_.push_back(std::move(data));
}

// Frees the owned bytes, so any PropertyList filled earlier is left pointing at freed data; fill
// only after the last addition.
void DqtpListValues::Clear() {
  values_.clear();
  data_.clear();
  data_bytes_ = 0;
}

// Replaces anything already added with exactly one "?" text.
void DqtpListValues::SetFailure() {
  Clear();
  AddText("?", 1);
}

// Size is 16 plus 8 per value plus the owned bytes. For example, one number and the text "abc"
// give count 2, data_bytes_ 4, and size 16 + 16 + 4 = 36.
void DqtpListValues::Fill(PropertyList* list) {
  list->count = static_cast<uint32_t>(values_.size());
  list->values = values_.empty() ? nullptr : values_.data();
  list->size = 16 + 8 * list->count + data_bytes_;
}

// --- status octets -------------------------------------------------------------------

bool ParseStatusOctets(const uint8_t* bytes, size_t length, DqtpStatusOctets* out) {
  *out = DqtpStatusOctets{};
  // Layout: an online flag byte, a big-endian status word, an error count byte, 4 bytes per error,
  // then a line count and length-prefixed lines. *out is reset first, even on failure.
  if (bytes == nullptr || length < 6) return false;
  out->online_state = bytes[0] ? 3 : 4;
  out->status_code = LoadBe32(bytes + 1);
  out->error_count = bytes[5];
  // Skips the error words; an error count of 2 puts at at 14. A missing lines section still
  // succeeds, with no lines.
  size_t at = 6 + 4 * static_cast<size_t>(bytes[5]);
  if (at >= length) return true;
  const uint8_t lines = bytes[at++];
  for (uint8_t i = 0; i < lines && at < length; ++i) {
    const uint8_t n = bytes[at++];
    // A line longer than the bytes left ends parsing; the lines read so far are kept and the
    // result is still true.
    if (n > length - at) break;
    out->lines.emplace_back(reinterpret_cast<const char*>(bytes + at), n);
    at += n;
  }
  return true;
}

// --- attribute values ----------------------------------------------------------------

namespace {

// The decoded forms of the value rows these conversions read that the library's records do
// not name, as the library lays them out (natural alignment).
struct BytePair {  // attribute 2058's elements
  uint8_t first;
  uint8_t second;
};

// --- trays ---

constexpr uint8_t kManualTray = 10;
constexpr uint8_t kEnvelopeMedia = 6;
// These wrap to 0xFFFFFFFE and 0xFFFFFFFD as unsigned values.
constexpr uint32_t kAmountUnknown = static_cast<uint32_t>(-2);
constexpr uint32_t kAmountSomePaper = static_cast<uint32_t>(-3);
constexpr uint8_t kPercentageUnknown = 255;

uint32_t PaperSize(const dqtp::DqtpTrayEntry& t) {
  // A kind-2 body gives the first element of its first array; any other body gives kind1's paper
  // size.
  return t.body_kind == dqtp::kDqtpBodyKind2 ? t.body.kind2.first[0] : t.body.kind1.paper_size;
}

// The feed byte as the agent's feed value: 1 -> 3, 2 -> 4, 3 or 4 -> 1, other -> 2.
uint32_t FeedValue(uint8_t feed) {
  switch (feed) {
    case 1: return 3;
    case 2: return 4;
    case 3:
    case 4: return 1;
    default: return 2;
  }
}

// 255 gives kAmountUnknown; any other percentage is passed on as the amount, so 40 stays 40.
uint32_t Amount(uint8_t percentage) {
  return percentage == kPercentageUnknown ? kAmountUnknown : percentage;
}

bool NameBeginsWith(const dqtp::DqtpOctets& name, const std::string& prefix) {
  return name.bytes != nullptr && name.length >= prefix.size() &&
         std::memcmp(name.bytes, prefix.data(), prefix.size()) == 0;
}

// The manual tray (cassette 0) or cassette n (1 to 6): the entry whose name begins with
// "CASSETTE" and the digit n; null when the list has none.
const dqtp::DqtpTrayEntry* FindTray(const dqtp::DqtpList8& trays, unsigned cassette) {
  const auto* entries = static_cast<const dqtp::DqtpTrayEntry*>(trays.items);
  const std::string name = "CASSETTE" + std::to_string(cassette);
  // Cassette 0 is matched by kind rather than by name. A null item array finds nothing.
  for (uint8_t i = 0; entries && i < trays.count; ++i) {
    if (cassette == 0 ? entries[i].kind == kManualTray : NameBeginsWith(entries[i].name, name))
      return &entries[i];
  }
  return nullptr;
}

// A tray record: u16 flags, the name from offset 2 (NUL-terminated within name_room bytes),
// then the words the caller stores.
std::vector<uint8_t> TrayRecord(size_t size, uint16_t flags, const dqtp::DqtpOctets& name,
                                size_t name_room) {
  // The record starts zero-filled and the name is cut to name_room - 1 bytes, so a terminator
  // always follows it. With name_room 66 the name covers at most offsets 2 to 66, leaving 67 zero
  // before the words at 68.
  std::vector<uint8_t> record(size, 0);
  StoreLe16(record.data(), flags);
  const size_t n = name.bytes ? std::min<size_t>(name.length, name_room - 1) : 0;
  if (n) std::memcpy(record.data() + 2, name.bytes, n);
  return record;
}

void AddRecord(DqtpListValues* out, const std::vector<uint8_t>& record) {
  out->AddRecord(record.data(), static_cast<uint16_t>(record.size()));
}

void ConvertTrays(uint32_t property, const dqtp::DqtpList8& trays, const void* capacities,
                  DqtpListValues* out) {
  const auto* entries = static_cast<const dqtp::DqtpTrayEntry*>(trays.items);
  // A null item array makes count 0 so the loops below skip, yet the tray-count property still
  // reports trays.count.
  const uint8_t count = entries ? trays.count : 0;
  if (property == 0x21001) return out->AddNumber(trays.count);
  switch (property) {
    case 0x21002:
      for (uint8_t i = 0; i < count; ++i) {
        const dqtp::DqtpOctets& media = entries[i].media;
        // Adds the envelope value once if any tray's media bytes contain 6; otherwise nothing is
        // added and the failure text follows.
        if (media.bytes && std::memchr(media.bytes, kEnvelopeMedia, media.length)) {
          out->AddNumber(kEnvelopeMedia);
          break;
        }
      }
      break;
    case 0x30010:
      for (uint8_t i = 0; i < count; ++i)
        if (entries[i].name.length && entries[i].name.bytes)
          out->AddText(reinterpret_cast<const char*>(entries[i].name.bytes), entries[i].name.length);
      break;
    case 0x30015:
      for (uint8_t i = 0; i < count; ++i) {
        // A 76-byte record with flags 7: the name, paper size at 68 and the feed value at 72.
        std::vector<uint8_t> r = TrayRecord(76, 7, entries[i].name, 66);
        StoreLe32(&r[68], PaperSize(entries[i]));
        StoreLe32(&r[72], FeedValue(entries[i].feed));
        AddRecord(out, r);
      }
      break;
    case 0x30016: {
      const auto* answer = static_cast<const dqtp::DqtpList8*>(capacities);
      const auto* sizes =
          answer ? static_cast<const dqtp::DqtpTrayCapacity*>(answer->items) : nullptr;
      const uint8_t known = sizes ? answer->count : 0;
      for (uint8_t i = 0; i < count; ++i) {
        std::vector<uint8_t> r = TrayRecord(76, 1, entries[i].name, 66);
        // Trays past the capacity answer's count keep flags 1 and zero words. Known trays get
        // flags 0x31 with the capacity and an amount.
        if (i < known) {
          const uint32_t capacity = sizes[i].capacity;
          uint32_t amount;
          if (entries[i].percentage != kPercentageUnknown)
            amount = entries[i].percentage * capacity / 100;
          else if (entries[i].volume_state == 1)
            amount = kAmountSomePaper;
          else if (entries[i].volume_state == 2)
            amount = 0;
          else
            amount = kAmountUnknown;  // 3, and any state the printer does not name
          StoreLe16(r.data(), 1 | 0x30);
          StoreLe32(&r[68], capacity);
          StoreLe32(&r[72], amount);
        }
        AddRecord(out, r);
      }
      break;
    }
    case 0x30017:
      for (uint8_t i = 0; i < count; ++i) {
        // A 144-byte record with flags 0xF that also stores the raw percentage at 76; 255 is
        // stored as it is, not through Amount.
        std::vector<uint8_t> r = TrayRecord(144, 0xF, entries[i].name, 66);
        StoreLe32(&r[68], PaperSize(entries[i]));
        StoreLe32(&r[72], FeedValue(entries[i].feed));
        StoreLe32(&r[76], entries[i].percentage);
        AddRecord(out, r);
      }
      break;
    default:
      // 0xE0 to 0xE6 give the paper size of cassettes 0 to 6, so 0xE2 reads cassette 2. 0xF0 to
      // 0xF5 give the amount of cassettes 1 to 6. 0x104 gives the manual tray's feed value. 0x105
      // to 0x10A give cassettes 1 to 6 as the raw feed byte plus 2, not through FeedValue.
      if (property >= 0xE0 && property <= 0xE6) {
        if (const dqtp::DqtpTrayEntry* t = FindTray(trays, property - 0xE0))
          out->AddNumber(PaperSize(*t));
      } else if (property >= 0xF0 && property <= 0xF5) {
        if (const dqtp::DqtpTrayEntry* t = FindTray(trays, property - 0xF0 + 1))
          out->AddNumber(Amount(t->percentage));
      } else if (property == 0x104) {
        if (const dqtp::DqtpTrayEntry* t = FindTray(trays, 0)) out->AddNumber(FeedValue(t->feed));
      } else if (property >= 0x105 && property <= 0x10A) {
        if (const dqtp::DqtpTrayEntry* t = FindTray(trays, property - 0x104))
          out->AddNumber(t->feed + 2u);
      }
      break;
  }
  // When no branch added anything, such as for an unknown property or an absent tray, the answer
  // is "?".
  if (out->Count() == 0) out->SetFailure();
}

void ConvertOutputTrays(uint32_t property, const dqtp::DqtpList8& trays, DqtpListValues* out) {
  // 0x30020 gives a 72-byte record with flags 3 and the volume's amount; 0x30025 gives a 66-byte
  // record holding only the name. Other properties add nothing and fall to "?".
  const auto* entries = static_cast<const dqtp::DqtpOutputTrayEntry*>(trays.items);
  for (uint8_t i = 0; entries && i < trays.count; ++i) {
    if (property == 0x30020) {
      std::vector<uint8_t> r = TrayRecord(72, 3, entries[i].name, 66);
      StoreLe32(&r[68], Amount(entries[i].volume));
      AddRecord(out, r);
    } else if (property == 0x30025) {
      AddRecord(out, TrayRecord(66, 1, entries[i].name, 64));
    }
  }
  if (out->Count() == 0) out->SetFailure();
}

}  // namespace

// Only this property reads the capacities argument of ConvertAttributeValue.
bool NeedsTrayCapacities(uint32_t property) { return property == 0x30016; }

void ConvertAttributeValue(uint32_t property, uint16_t attribute, const void* value,
                           DqtpListValues* out, DqtpAnswerFacts* facts, const void* capacities) {
  // Each call starts from an empty list; a null value answers "?".
  out->Clear();
  if (value == nullptr) return out->SetFailure();
  switch (attribute) {
    case 118:
    case 122:
    case 124:
    case 10402: {
      const auto* o = static_cast<const dqtp::DqtpOctets*>(value);
      return out->AddTextOrUnknown(o->bytes, o->length);
    }
    case 1017:
    case 1018:
    case 1019: {
      // Handled like the plain octets above, but read through the packed value layout.
      const auto* o = static_cast<const dqtp::DqtpPackedOctetsValue*>(value);
      return out->AddTextOrUnknown(o->bytes, o->length);
    }
    case 126: {
      const auto* v = static_cast<const dqtp::DqtpByteByteOctets*>(value);
      // A failed parse answers "?" and leaves facts->status unset. A successful one marks facts
      // even when the property is not one handled below.
      if (!ParseStatusOctets(v->octets.bytes, v->octets.length, &facts->octets))
        return out->SetFailure();
      facts->status = true;
      switch (property) {
        case prop::kStatusCode: return out->AddNumber(facts->octets.status_code);
        case prop::kOnlineState: return out->AddNumber(facts->octets.online_state);
        // Taken from the value's state byte rather than the octets: 5 gives 3, anything else gives
        // 4.
        case 0x10005: return out->AddNumber(v->state == 5 ? 3 : 4);
        case 0x30040:
          for (const std::string& line : facts->octets.lines) out->AddText(line);
          return;
        default: return out->SetFailure();
      }
    }
    case 1013: {
      const auto* l = static_cast<const dqtp::DqtpList8*>(value);
      const auto* entries = static_cast<const dqtp::DqtpErrorEntry*>(l->items);
      // The error count comes from the list's count and is recorded in facts, even when the
      // entries are null.
      if (property == prop::kErrorCount) {
        facts->error_count = true;
        facts->errors = l->count;
        return out->AddNumber(l->count);
      }
      for (uint8_t i = 0; entries && i < l->count; ++i) {
        // Each entry's first 4 bytes, read big-endian, become decimal text; shorter entries are
        // skipped.
        if (entries[i].octets.length < 4 || entries[i].octets.bytes == nullptr) continue;
        out->AddText(std::to_string(LoadBe32(entries[i].octets.bytes)));
      }
      if (out->Count() == 0) out->SetFailure();
      return;
    }
    case 2058: {
      const auto* l = static_cast<const dqtp::DqtpList8*>(value);
      const auto* pairs = static_cast<const BytePair*>(l->items);
      // Duplex is 1 when any pair is (2, 1), and 2 otherwise, including for an empty list.
      uint32_t duplex = 2;
      for (uint8_t i = 0; pairs && i < l->count; ++i)
        if (pairs[i].first == 2 && pairs[i].second == 1) duplex = 1;
      return out->AddNumber(duplex);
    }
    case 2085:
      return ConvertTrays(property, *static_cast<const dqtp::DqtpList8*>(value), capacities, out);
    case 2088:
      return ConvertOutputTrays(property, *static_cast<const dqtp::DqtpList8*>(value), out);
    default:
      return out->SetFailure();
  }
}

void ConvertVariableResult(const uint8_t* bytes, size_t length, DqtpListValues* out) {
  out->Clear();
  // A null buffer is read as empty. The reader skips one byte, two length-prefixed fields and 2
  // more bytes, then takes a length-prefixed value; Ok is checked once after all the reads.
  ByteReader r(bytes, bytes ? length : 0);
  r.U8();
  r.Skip(r.U8());
  r.Skip(r.U8());
  r.Skip(2);
  const uint8_t value_length = r.U8();
  const uint8_t* value = r.Bytes(value_length);
  if (!r.Ok() || value_length == 0 || value == nullptr) return out->SetFailure();
  out->AddText(reinterpret_cast<const char*>(value), value_length);
}

bool MethodResultNumber(const uint8_t* bytes, size_t length, uint32_t* number) {
  // Needs 28 bytes: the error word at 12 must be zero, and the number is read from 24.
  if (bytes == nullptr || length < 28 || LoadBe32(bytes + 12) != 0) return false;
  *number = LoadBe32(bytes + 24);
  return true;
}

bool ConvertMethodResult(uint32_t property, const uint8_t* bytes, size_t length,
                         DqtpListValues* out) {
  // The failure text is set first, so every early return leaves "?". False means the bytes are
  // malformed; true means a well-formed answer, even one that carries an error.
  out->SetFailure();
  if (bytes == nullptr || length < 24) return false;
  const uint32_t error = LoadBe32(bytes + 12);
  const uint32_t kind = LoadBe32(bytes + 16);
  const uint32_t data_length = LoadBe32(bytes + 20);
  // Kind 1 carries text of data_length bytes from offset 24. An error or empty text keeps "?" and
  // returns true, while text longer than the bytes returns false.
  if (kind == 1) {
    if (error != 0 || data_length == 0) return true;
    if (data_length > length - 24) return false;
    out->Clear();
    out->AddText(reinterpret_cast<const char*>(bytes + 24), data_length);
    return true;
  }
  if (error != 0) return true;
  if (length < 28) return false;
  uint32_t number = LoadBe32(bytes + 24);
  // This property is divided by 1024, so 2097152 becomes 2048.
  if (property == 0x10008) number /= 1024;
  out->Clear();
  out->AddNumber(number);
  return true;
}

}  // namespace zp
