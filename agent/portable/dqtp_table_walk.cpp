/*
 * Walks a printer table for one property. One table query counts the entries, then blocks of at
 * most ten entry queries read them, each block handing the previous answer's two continuation
 * bytes back. The entries are then reduced to a version flag, a size in kilobytes or language
 * texts. Size properties make two passes: names first to select entries, then the sizes of the
 * selected ones. Any failure sets the failure value and returns the error.
 */
#include "agent/portable/dqtp_table_walk.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "agent/portable/dqtp_method_table.h"
#include "base/portable/byte_io.h"

namespace zp {

namespace {

constexpr uint16_t kMethodTableQuery = 8211;
constexpr uint16_t kMethodTableBlock = 8212;
constexpr uint8_t kFirstBlock = 1;
constexpr uint8_t kLaterBlock = 3;
constexpr size_t kEntryHead = 24;
constexpr uint32_t kEntryNames = 5502;  // the attribute that names an entry

// Every failure path of ReadDqtpTableValue goes through here, so the list holds the failure value
// alongside the returned error.
int32_t Fail(DqtpListValues* out, int32_t error) {
  out->SetFailure();
  return error;
}

// Compares raw bytes, so data shorter than the prefix never matches and a name needs no
// terminating NUL.
bool TextBeginsWith(const DqtpTableEntry& e, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return e.data.size() >= n && std::memcmp(e.data.data(), prefix, n) == 0;
}

// The entries `numbers` read with the queries (a, entry number, c), ten to a block; each
// answer entry is paired with the number it was asked for.
int32_t ReadEntries(DqtpTablePrinter& printer, const std::vector<uint32_t>& numbers, uint32_t a,
                    uint32_t c, std::vector<std::pair<uint32_t, DqtpTableEntry>>* out) {
  // Zero for a walk's first block; each parsed answer overwrites it. A second ReadEntries call
  // (the size pass) therefore starts again with zeros and mode 1.
  uint8_t continuation[2] = {0, 0};
  for (size_t first = 0; first < numbers.size(); first += kDqtpTableBlockEntries) {
    const size_t k = std::min<size_t>(kDqtpTableBlockEntries, numbers.size() - first);
    // Always sized for ten queries (6 + 320 = 326 bytes), however few are filled. Byte 4 tells the
    // first block from later ones, and byte 5 holds how many queries follow.
    std::vector<uint8_t> request(6 + 32 * kDqtpTableBlockEntries, 0);
    request[0] = continuation[0];
    request[1] = continuation[1];
    request[4] = first == 0 ? kFirstBlock : kLaterBlock;
    request[5] = static_cast<uint8_t>(k);
    for (size_t i = 0; i < k; ++i)
      StoreDqtpTableQuery({a, numbers[first + i], c}, &request[6 + 32 * i]);
    // One pause before every block, the first included.
    printer.Pause(kDqtpTablePauseMs);
    std::vector<uint8_t> result;
    if (const int32_t e = printer.ExecuteMethod(kMethodTableBlock, request, &result)) return e;
    std::vector<DqtpTableEntry> entries;
    if (!ParseDqtpTableBlock(result.data(), result.size(), continuation, &entries)) return -30;
    // Answer entries are matched to the queries by position. Any beyond k are dropped, and an
    // answer with fewer entries leaves the later numbers unpaired.
    for (size_t i = 0; i < entries.size() && i < k; ++i)
      out->emplace_back(numbers[first + i], std::move(entries[i]));
  }
  return 0;
}

}  // namespace

bool ParseDqtpTableBlock(const uint8_t* bytes, size_t length, uint8_t continuation[2],
                         std::vector<DqtpTableEntry>* entries) {
  entries->clear();
  // A null pointer is read as empty input, so the head read fails and false is returned.
  ByteReader r(bytes, bytes ? length : 0);
  const uint8_t* head = r.Bytes(2);
  const uint16_t count = r.Be16();
  if (!r.Ok()) return false;
  // head is used only after Ok() confirmed the two bytes were there.
  continuation[0] = head[0];
  continuation[1] = head[1];
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* fixed = r.Bytes(kEntryHead);
    if (!r.Ok()) return false;
    DqtpTableEntry e;
    e.error = LoadBe32(fixed + 12);
    e.kind = LoadBe32(fixed + 16);
    const uint32_t n = LoadBe32(fixed + 20);
    // Checked before reading, so a length taken from the printer cannot run past the answer.
    if (n > r.Remaining()) return false;
    const uint8_t* data = r.Bytes(n);
    e.data.assign(data, data + n);
    // Padding is (4 - n % 4) % 4 bytes: 3 gives 1, 4 gives 0. It is capped to what remains, since
    // the last entry may end without it.
    r.Skip(std::min<size_t>((4 - n % 4) % 4, r.Remaining()));  // the last entry may end unpadded
    entries->push_back(std::move(e));
  }
  return true;
}

int32_t ReadDqtpTableValue(uint32_t property, DqtpTablePrinter& printer, DqtpListValues* out) {
  out->Clear();
  DqtpTableQuery query{};
  // A property with no method-table row fails with -87 before any request is sent.
  if (!FindDqtpTableQuery(property, &query)) return Fail(out, -87);

  // The number of entries: a table query for the table itself.
  std::vector<uint8_t> record(32);
  // The query (b, 0, 0) asks the table itself for its length.
  StoreDqtpTableQuery({query.b, 0, 0}, record.data());
  std::vector<uint8_t> result;
  if (const int32_t e = printer.ExecuteMethod(kMethodTableQuery, record, &result)) return Fail(out, e);
  uint32_t count = 0;
  // -30 when the result cannot be read as a number. The tests show that an answer with its error
  // word set ends here.
  if (!MethodResultNumber(result.data(), result.size(), &count)) return Fail(out, -30);
  // A count of 0x7FFFFFFF becomes 128, bounding the walk at 13 blocks.
  count = std::min(count, kDqtpTableEntryLimit);

  // 0x20004-0x20006 are the sizes. 0x20006 selects RAM and EXPRAM names; the other two select
  // FLASHROM.
  const bool sizes = property >= 0x20004 && property <= 0x20006;
  std::vector<uint32_t> selected;
  if (sizes) {
    std::vector<uint32_t> all;
    for (uint32_t n = 1; n <= count; ++n) all.push_back(n);
    std::vector<std::pair<uint32_t, DqtpTableEntry>> names;
    if (const int32_t e = ReadEntries(printer, all, kEntryNames, 1, &names)) return Fail(out, e);
    for (const auto& [number, entry] : names) {
      const bool chosen = property == 0x20006
                              ? TextBeginsWith(entry, "RAM") || TextBeginsWith(entry, "EXPRAM")
                              : TextBeginsWith(entry, "FLASHROM");
      if (chosen) selected.push_back(number);
    }
  } else {
    for (uint32_t n = 1; n <= count; ++n) selected.push_back(n);
  }
  // No entries, or none selected, still succeeds, with the number 0 and no further block.
  if (selected.empty()) {
    out->AddNumber(0);
    return 0;
  }

  std::vector<std::pair<uint32_t, DqtpTableEntry>> entries;
  if (const int32_t e = ReadEntries(printer, selected, query.a, query.c, &entries)) return Fail(out, e);
  if (sizes) {
    // Summed in 64 bits, then shifted by 10 to kilobytes: 2 MiB + 1 MiB = 3145728 bytes gives
    // 3072. Entries shorter than 4 bytes, such as error entries, add nothing.
    uint64_t total = 0;
    for (const auto& [number, entry] : entries)
      if (entry.data.size() >= 4) total += LoadBe32(entry.data.data());
    out->AddNumber(static_cast<uint32_t>(total >> 10));
  } else if (property == 0x30060) {
    for (const auto& [number, entry] : entries) {
      // A text ends at its first NUL or at the data's end, and empty texts are left out.
      const auto end = std::find(entry.data.begin(), entry.data.end(), 0);
      if (end != entry.data.begin())
        out->AddText(std::string(entry.data.begin(), end));
    }
  } else {
    // Every other property is treated as a version. 0x20002 looks for "XR-201" and anything else
    // for "XR-ES"; the result is 1 when any entry matches, else 2.
    const char* prefix = property == 0x20002 ? "XR-201" : "XR-ES";
    bool found = false;
    for (const auto& [number, entry] : entries) found = found || TextBeginsWith(entry, prefix);
    out->AddNumber(found ? 1 : 2);
  }
  return 0;
}

}  // namespace zp
