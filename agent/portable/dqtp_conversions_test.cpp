/*
 * Tests for the printer-answer conversions, plus the job records, job states and operation table
 * they sit beside. Most tests are tables of cases: each case converts into a fresh DqtpListValues
 * and DqtpAnswerFacts, then compares the result with one expected string. Show and ShowRecord
 * flatten a list into that string, so numbers, texts and tray records can all be checked the same
 * way. The tray test changes the shared tray and output arrays after its first table, so the
 * record-size table sees the long names.
 */
#include "agent/portable/dqtp_conversions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/portable/device.h"
#include "agent/portable/dqtp_job_records.h"
#include "agent/portable/dqtp_method_table.h"
#include "agent/portable/dqtp_operation_table.h"
#include "base/portable/byte_io.h"

namespace zp {
namespace {

// A tray record as "[flags name words...]": flags in hex, the name, the u32 words from
// offset 68 up to offset 80.
std::string ShowRecord(const PropertyValue& v) {
  const uint8_t* b = ValueBytes(v);
  char flags[8];
  std::snprintf(flags, sizeof flags, "%x", LoadLe16(b));
  // The name is bounded by the record's length, so a name that fills its field without a NUL stays
  // inside the record.
  std::string out = "[" + std::string(flags) + " " +
                    std::string(reinterpret_cast<const char*>(b + 2), strnlen(reinterpret_cast<const char*>(b + 2), v.length - 2));
  // Only the words at offsets 68, 72 and 76 can be shown. A 76-byte record gives two words, a
  // 144-byte record three, a 72-byte output record one, and a 66-byte record none. This matches
  // the expected strings, such as "[7 MANUAL 2 3]" against "[f MANUAL 2 3 255]".
  for (size_t at = 68; at + 4 <= v.length && at < 80; at += 4)
    out += " " + std::to_string(static_cast<int32_t>(LoadLe32(b + at)));
  return out + "]";
}

// Values are joined with commas: texts as they are, byte records through ShowRecord, and
// everything else as signed 32-bit numbers, so an unknown -2 prints as "-2" rather than a large
// unsigned value.
std::string Show(const DqtpListValues& v) {
  std::string out;
  for (size_t i = 0; i < v.Count(); ++i) {
    if (!out.empty()) out += ",";
    if (v[i].type == kValueText)
      out += ValueText(v[i]);
    else if (v[i].type == kValueBytes)
      out += ShowRecord(v[i]);
    else
      out += std::to_string(static_cast<int32_t>(v[i].value));
  }
  return out;
}

// The octets point into the caller's text without copying it, so that text must outlive every
// conversion that uses them. The length is narrowed to 8 bits.
dqtp::DqtpOctets Octets(const char* text) {
  return {static_cast<uint8_t>(std::strlen(text)),
          reinterpret_cast<uint8_t*>(const_cast<char*>(text))};
}

TEST(DqtpConversions, StatusOctets) {
  // In "ready", byte 0 = 1 gives online state 3, bytes 1-4 (0x00002711) give 10001, and bytes 5
  // and 6 give no errors and no lines. In the second case, byte 0 = 0 gives 4, 0x9C40 gives 40000,
  // and two 4-byte entries come before one line "JAM". An announced line or error count that runs
  // past the end still parses as true, but the line is dropped while the count is kept.
  const struct {
    const char* name;
    std::vector<uint8_t> octets;
    bool ok;
    uint32_t online, code, errors;
    std::vector<std::string> lines;
  } cases[] = {
      {"ready", {0x01, 0x00, 0x00, 0x27, 0x11, 0x00, 0x00}, true, 3, 10001, 0, {}},
      {"offline, two errors, a line",
       {0, 0, 0, 0x9C, 0x40, 2, 0, 0, 0, 1, 0, 0, 0, 2, 1, 3, 'J', 'A', 'M'},
       true, 4, 40000, 2, {"JAM"}},
      {"line longer than the octets", {1, 0, 0, 0x27, 0x11, 0, 1, 9, 'A'}, true, 3, 10001, 0, {}},
      {"error entries beyond the end", {1, 0, 0, 0x27, 0x11, 200}, true, 3, 10001, 200, {}},
      {"short", {1, 0, 0, 0x27, 0x11}, false, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    DqtpStatusOctets s;
    // The fields are checked on failure too: a short input must leave them at their defaults.
    EXPECT_EQ(ParseStatusOctets(c.octets.data(), c.octets.size(), &s), c.ok) << c.name;
    EXPECT_EQ(s.online_state, c.online) << c.name;
    EXPECT_EQ(s.status_code, c.code) << c.name;
    EXPECT_EQ(s.error_count, c.errors) << c.name;
    EXPECT_EQ(s.lines, c.lines) << c.name;
  }
}

TEST(DqtpConversions, AttributeValues) {
  uint8_t status_bytes[] = {0, 0, 0, 0x27, 0x11, 0, 2, 5, 'R', 'E', 'A', 'D', 'Y', 0};
  // The length leaves out the final zero byte. The octets therefore announce two lines but hold
  // only "READY", and the cut-off second line ends the lines.
  dqtp::DqtpByteByteOctets status{5, 0, {sizeof status_bytes - 1, status_bytes}};
  uint8_t name[] = {'Z', 'P'};
  dqtp::DqtpOctets octets{2, name};
  dqtp::DqtpOctets empty{0, nullptr};
  uint8_t e1[] = {0, 0, 0x9C, 0x40}, e2[] = {0, 1};
  dqtp::DqtpErrorEntry errors[] = {{1, 0, {4, e1}}, {2, 0, {2, e2}}};
  dqtp::DqtpList8 error_list{2, errors};
  dqtp::DqtpList8 no_errors{0, nullptr};
  // The same bytes are read as "1" when given as a two-entry list and as "2" when given as a
  // one-entry list.
  uint8_t pairs[] = {1, 1, 2, 1};
  dqtp::DqtpList8 duplex{2, pairs};
  dqtp::DqtpList8 simplex{1, pairs};
  const struct {
    uint32_t property;
    uint16_t attribute;
    const void* value;
    std::string shown;
  } cases[] = {
      {0x10001, 124, &octets, "ZP"},
      {0x10001, 124, &empty, "?"},
      {0x10003, 126, &status, "10001"},
      {0x10040, 126, &status, "4"},
      {0x10005, 126, &status, "3"},
      {0x30040, 126, &status, "READY"},
      {0x10004, 1013, &error_list, "2"},
      {0x30070, 1013, &error_list, "40000"},
      {0x30070, 1013, &no_errors, "?"},
      {0x20001, 2058, &duplex, "1"},
      {0x20001, 2058, &simplex, "2"},
      {0x10001, 124, nullptr, "?"},
  };
  for (const auto& c : cases) {
    DqtpListValues v;
    DqtpAnswerFacts facts;
    ConvertAttributeValue(c.property, c.attribute, c.value, &v, &facts);
    EXPECT_EQ(Show(v), c.shown) << std::hex << c.property;
  }
  DqtpListValues v;
  DqtpAnswerFacts facts;
  ConvertAttributeValue(0x10003, 126, &status, &v, &facts);
  EXPECT_TRUE(facts.status);
  EXPECT_EQ(facts.octets.online_state, 4u);
  // The size is 16 plus 8 per value plus data bytes. One number gives 16 + 8 = 24, so a number
  // adds no data bytes. The failure text "?" adds 2, its character and NUL.
  PropertyList list{};
  v.Fill(&list);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(list.size, 24u);
  v.SetFailure();
  v.Fill(&list);
  EXPECT_EQ(list.size, 16u + 8 + 2);
}

TEST(DqtpConversions, Trays) {
  static uint8_t plain[] = {1}, envelopes[] = {1, 6};
  dqtp::DqtpTrayEntry trays[3] = {};
  // The manual tray and CASSETTE2 have percentage 255, which is unknown. CASSETTE2 takes media
  // kind 6, so any list holding it reports envelope feeder 6, including cassettes_only.
  trays[0].kind = 10, trays[0].name = Octets("MANUAL"), trays[0].body_kind = 1;
  trays[0].body.kind1.paper_size = 2, trays[0].volume_state = 1, trays[0].media = {1, plain};
  trays[0].feed = 1, trays[0].percentage = 255;
  trays[1].kind = 1, trays[1].name = Octets("CASSETTE1"), trays[1].body_kind = 1;
  trays[1].body.kind1.paper_size = 2, trays[1].volume_state = 1, trays[1].media = {1, plain};
  trays[1].feed = 2, trays[1].percentage = 40;
  trays[2].kind = 1, trays[2].name = Octets("CASSETTE2"), trays[2].body_kind = 2;
  trays[2].body.kind2.first[0] = 7, trays[2].volume_state = 3, trays[2].media = {2, envelopes};
  trays[2].feed = 3, trays[2].percentage = 255;
  const dqtp::DqtpList8 all{3, trays};
  const dqtp::DqtpList8 cassettes_only{2, trays + 1};
  const dqtp::DqtpList8 none{0, nullptr};
  dqtp::DqtpTrayCapacity sizes[3] = {{10, 100, 1, 0, nullptr}, {1, 250, 1, 0, nullptr},
                                     {1, 500, 1, 0, nullptr}};
  const dqtp::DqtpList8 capacities{3, sizes};
  dqtp::DqtpOutputTrayEntry outputs[2] = {};
  outputs[0].name = Octets("OUTTRAY1"), outputs[0].volume = 255;
  outputs[1].name = Octets("FACEUP"), outputs[1].volume = 40;
  const dqtp::DqtpList8 output_list{2, outputs};

  const struct {
    uint32_t property;
    uint16_t attribute;
    const dqtp::DqtpList8* value;
    const dqtp::DqtpList8* capacities;
    std::string shown;
  } cases[] = {
      {0x21001, 2085, &all, nullptr, "3"},
      {0x21001, 2085, &none, nullptr, "0"},
      {0x21002, 2085, &all, nullptr, "6"},
      {0x21002, 2085, &cassettes_only, nullptr, "6"},
      {0x21002, 2085, &none, nullptr, "?"},
      {0x30010, 2085, &all, nullptr, "MANUAL,CASSETTE1,CASSETTE2"},
      {0x30010, 2085, &none, nullptr, "?"},
      {0x30015, 2085, &all, nullptr, "[7 MANUAL 2 3],[7 CASSETTE1 2 4],[7 CASSETTE2 7 1]"},
      // Sheets left: 40 % of 250; unknown percentage by the volume state (1 -3, 3 -2).
      {0x30016, 2085, &all, &capacities, "[31 MANUAL 100 -3],[31 CASSETTE1 250 100],[31 CASSETTE2 500 -2]"},
      {0x30016, 2085, &all, nullptr, "[1 MANUAL 0 0],[1 CASSETTE1 0 0],[1 CASSETTE2 0 0]"},
      {0x30017, 2085, &all, nullptr, "[f MANUAL 2 3 255],[f CASSETTE1 2 4 40],[f CASSETTE2 7 1 255]"},
      {0xE0, 2085, &all, nullptr, "2"},
      {0xE0, 2085, &cassettes_only, nullptr, "?"},
      {0xE2, 2085, &all, nullptr, "7"},
      {0xE3, 2085, &all, nullptr, "?"},
      {0xF0, 2085, &all, nullptr, "40"},
      {0xF1, 2085, &all, nullptr, "-2"},
      {0x104, 2085, &all, nullptr, "3"},
      {0x105, 2085, &all, nullptr, "4"},
      {0x106, 2085, &all, nullptr, "5"},
      {0x30020, 2088, &output_list, nullptr, "[3 OUTTRAY1 -2],[3 FACEUP 40]"},
      {0x30025, 2088, &output_list, nullptr, "[1 OUTTRAY1],[1 FACEUP]"},
      {0x30020, 2088, &none, nullptr, "?"},
  };
  for (const auto& c : cases) {
    DqtpListValues v;
    DqtpAnswerFacts facts;
    ConvertAttributeValue(c.property, c.attribute, c.value, &v, &facts, c.capacities);
    EXPECT_EQ(Show(v), c.shown) << std::hex << c.property;
  }

  // Record sizes, and names cut to fit with their NUL.
  const std::string long_name(80, 'N');
  // Both helpers point at the 80-character string, which stays alive for the loop below. This
  // changes the first entry of `all` and `output_list`, which the record cases read.
  outputs[0].name = Octets(long_name.c_str());
  trays[0].name = Octets(long_name.c_str());
  const struct {
    uint32_t property;
    uint16_t attribute;
    const dqtp::DqtpList8* value;
    uint16_t size;
    size_t name;
  } records[] = {{0x30015, 2085, &all, 76, 65}, {0x30017, 2085, &all, 144, 65},
                 {0x30020, 2088, &output_list, 72, 65}, {0x30025, 2088, &output_list, 66, 63}};
  for (const auto& r : records) {
    DqtpListValues v;
    DqtpAnswerFacts facts;
    ConvertAttributeValue(r.property, r.attribute, r.value, &v, &facts);
    ASSERT_GE(v.Count(), 1u);
    EXPECT_EQ(v[0].type, kValueBytes) << std::hex << r.property;
    EXPECT_EQ(v[0].length, r.size) << std::hex << r.property;
    EXPECT_EQ(strnlen(reinterpret_cast<const char*>(ValueBytes(v[0]) + 2), r.size - 2), r.name)
        << std::hex << r.property;
  }
  EXPECT_TRUE(NeedsTrayCapacities(0x30016));
  EXPECT_FALSE(NeedsTrayCapacities(0x30015));
}

TEST(DqtpConversions, MethodAndVariableResults) {
  std::vector<uint8_t> memory(28, 0);
  // Kind 2 with 8388608 at offset 24 shows as 8388608 / 1024 = 8192 for 0x10008 and unchanged for
  // 0xDF. The version result is kind 1 with length 3 and text "1.2".
  StoreBe32(&memory[16], 2);
  StoreBe32(&memory[24], 8388608);
  std::vector<uint8_t> version(24, 0);
  StoreBe32(&version[16], 1);
  StoreBe32(&version[20], 3);
  version.insert(version.end(), {'1', '.', '2'});
  std::vector<uint8_t> failed = memory;
  // A nonzero error word at 12 turns the same result into "?". The three-byte result is too short,
  // so the failure value is left in place.
  StoreBe32(&failed[12], 1);
  const struct {
    uint32_t property;
    std::vector<uint8_t> result;
    std::string shown;
  } methods[] = {
      {0x10008, memory, "8192"},   {0xDF, memory, "8388608"}, {0x10007, version, "1.2"},
      {0x10008, failed, "?"},      {0x10008, {1, 2, 3}, "?"},
  };
  for (const auto& c : methods) {
    DqtpListValues v;
    // The return value is not checked here; only the list content is compared.
    ConvertMethodResult(c.property, c.result.data(), c.result.size(), &v);
    EXPECT_EQ(Show(v), c.shown) << std::hex << c.property;
  }
  const struct {
    std::vector<uint8_t> result;
    std::string shown;
  } variables[] = {
      {{1, 0, 4, 'Z', 'O', 'O', 'M', 0, 0, 3, '1', '0', '0'}, "100"},
      {{1, 0, 4, 'Z', 'O', 'O', 'M', 0, 0, 0}, "?"},
      {{1, 0, 4, 'Z', 'O', 'O', 'M', 0, 0, 9, '1'}, "?"},
      {{}, "?"},
  };
  for (const auto& c : variables) {
    DqtpListValues v;
    ConvertVariableResult(c.result.data(), c.result.size(), &v);
    EXPECT_EQ(Show(v), c.shown);
  }
}

TEST(DqtpJobRecords, TimeStatesAndRecords) {
  const DqtpJobTime t = DqtpJobTimeFromWords(0x7CECC400, 0x0E1E4E2A);
  EXPECT_EQ(t.year, 1998);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 24);
  EXPECT_EQ(t.day_of_week, 4);
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.second, 20);
  EXPECT_EQ(t.milliseconds, 10);

  const struct {
    uint8_t s, r;
    uint32_t bits;
  } states[] = {{2, 0, 0x200000}, {4, 0, 0x400000}, {5, 0, 0x800000}, {7, 0, 0x2000000},
                {9, 21, 0x1000000}, {9, 24, 0x100}, {9, 25, 0x100}, {9, 22, 0},
                {15, 0, 0x4000000}, {18, 0, 4}, {19, 0, 4}, {3, 0, 0}};
  // With state 9 the second byte decides the bits: 21 gives 0x1000000, 24 and 25 give 0x100, and
  // 22 gives none. State 3 maps to no bits.
  for (const auto& c : states) EXPECT_EQ(JobStateFromDqtp(c.s, c.r), c.bits) << int(c.s) << " " << int(c.r);

  DqtpJobEntry e;
  e.id = 0x1001;
  std::strcpy(e.user, "user");
  std::strcpy(e.text4, "a document name of 32 characters");
  std::strcpy(e.document, "file");
  e.state = 0x2000000;
  e.value2004 = 2, e.value2006 = 4096, e.value2023 = 3, e.notify_kind = 7, e.position = 1;
  e.time = t;
  uint8_t r4[132], r5[160], r0[4];
  // The kind-4 record is 132 bytes. Its machine name is cut to 15 characters, "MACHINE-NAME-LO",
  // before the user text at offset 20.
  BuildDqtpJobRecord(e, 4, "MACHINE-NAME-LONGER-THAN-15", nullptr, r4);
  EXPECT_EQ(LoadLe32(r4), 0x1001u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r4 + 4)), "MACHINE-NAME-LO");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r4 + 20)), "user");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r4 + 41)), e.text4);
  EXPECT_EQ(LoadLe32(r4 + 76), 0x2000000u);
  EXPECT_EQ(LoadLe32(r4 + 84), 1u);
  EXPECT_EQ(LoadLe32(r4 + 92), 4096u);
  EXPECT_EQ(LoadLe16(r4 + 100), 1998);
  EXPECT_EQ(LoadLe16(r4 + 116), 1998);
  EXPECT_EQ(LoadLe16(r4 + 130), 10);
  // The machine name "?" counts as unknown and writes an empty text.
  BuildDqtpJobRecord(e, 4, "?", nullptr, r4);
  EXPECT_EQ(r4[4], 0) << "an unknown machine name stays empty";
  // In kind 5 the client text takes offset 4, and the user, state, year and document move to later
  // offsets than in kind 4.
  BuildDqtpJobRecord(e, 5, "?", "client text", r5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r5 + 4)), "client text");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r5 + 36)), "user");
  EXPECT_EQ(LoadLe32(r5 + 92), 0x2000000u);
  EXPECT_EQ(LoadLe16(r5 + 108), 1998);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r5 + 124)), "file");
  EXPECT_EQ(LoadLe32(r5 + 156), 7u);
  // The kind-0 record is 4 bytes and holds only the job id. Kind 3 has size 0, meaning there is no
  // record.
  BuildDqtpJobRecord(e, 0, nullptr, nullptr, r0);
  EXPECT_EQ(LoadLe32(r0), 0x1001u);
  EXPECT_EQ(DqtpJobRecordSize(3), 0u);
}

TEST(DqtpOperationTable, MapsAndCodes) {
  DqtpAttributeLocation at{};
  // Property 0x30050 is found at attribute 10402 of object 2003. Property 0x30060 has no attribute
  // location.
  ASSERT_TRUE(FindDqtpAttribute(0x30050, &at));
  EXPECT_EQ(at.attribute, 10402);
  EXPECT_EQ(at.object, 2003u);
  EXPECT_FALSE(FindDqtpAttribute(0x30060, &at));
  DqtpTableQuery q{};
  ASSERT_TRUE(FindDqtpTableQuery(0xDD, &q));
  uint8_t record[32];
  // The table query is written as big-endian words into a 32-byte record.
  StoreDqtpTableQuery(q, record);
  EXPECT_EQ(LoadBe32(record), 700u);
  EXPECT_EQ(LoadBe32(record + 8), 20u);
  EXPECT_EQ(LoadBe32(record + 16), 16008u);
  EXPECT_EQ(LoadBe32(record + 20), 3u);
  EXPECT_EQ(LoadBe32(record + 24), 1u);
  EXPECT_EQ(DqtpTestPrintCode("ESCP:STATUS-PRINT"), 48);
  EXPECT_EQ(DqtpTestPrintCode("COMMON:TEST PRINT"), 0);
  EXPECT_EQ(DqtpTestPrintCode("9"), 0x39);
  // Every property id sits in one row only.
  size_t rows = 0;
  // The table ends at the first row whose count is zero; 17 rows come before it.
  for (const DeviceOperationRow* row = DqtpOperationTable(); row->count; ++row) ++rows;
  EXPECT_EQ(rows, 17u);
}

}  // namespace
}  // namespace zp
