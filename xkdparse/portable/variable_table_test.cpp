/*
 * Checks the lookup tables the parser relies on: the variable table's layout and first-match
 * look-ups, paper names with their codes and rotation, and the property-id name table's uniqueness
 * and helpers.
 */
#include "xkdparse/portable/paper_sizes.h"
#include "contracts/portable/property_ids.h"
#include "xkdparse/portable/variable_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zp {
namespace {

TEST(XkdVariableTable, EndsWithTheTwoEndRows) {
  // Index kXkdVariableCount is the first end row, so rows 0 to kXkdVariableCount - 1 must all be
  // real rows, each with a non-zero id and a non-empty name.
  EXPECT_EQ(XkdVariableTable[kXkdVariableCount].id, 0u);
  EXPECT_STREQ(XkdVariableTable[kXkdVariableCount].name, "");
  EXPECT_EQ(XkdVariableTable[kXkdVariableCount + 1].id, 0u);
  EXPECT_EQ(XkdVariableTable[kXkdVariableCount + 1].name, nullptr);
  for (unsigned i = 0; i < kXkdVariableCount; ++i) {
    EXPECT_NE(XkdVariableTable[i].id, 0u) << i;
    EXPECT_GT(std::strlen(XkdVariableTable[i].name), 0u) << i;
  }
  // Spot checks of order: first, last, and the row out of numeric order.
  EXPECT_STREQ(XkdVariableTable[0].name, "FEEDER-SELECT");
  EXPECT_STREQ(XkdVariableTable[kXkdVariableCount - 1].name, "LPARM:ESCP LF-MODE");
  // FindVariableById returns a pointer into the table, so escp[1] and escp[2] are the rows right
  // after it: 0x40033 is followed by 0x40040 and then 0x40034.
  const XkdVariable* escp = FindVariableById(0x40033);
  ASSERT_NE(escp, nullptr);
  EXPECT_EQ(escp[1].id, 0x40040u);
  EXPECT_EQ(escp[2].id, 0x40034u);
}

TEST(XkdVariableTable, LookupsTakeTheFirstRow) {
  struct ByName {
    const char* name;
    uint32_t id;  // 0: no row
  } by_name[] = {
      {"DUPKEY", 0x4001A},
      {"CASSETTE1-SIZE", 0xE1},
      {"UPPER-CASSETTE-SIZE", 0xE1},
      {"LOWER-CASSETTE-SIZE", 0xE3},
      {"BIN3-VOLUME", 0xFA},
      {"LPARM:ZEMS ZOOM", 0x40101},
      {"ZOOM", 0},           // emulation variables only with their prefix
      {"dupkey", 0},         // case-sensitive
      {"DUPKEY ", 0},        // whole names only
      {"", 0},
  };
  // An expected id of 0 means the look-up must return nullptr; UPPER-CASSETTE-SIZE shares id 0xE1
  // with CASSETTE1-SIZE.
  for (const auto& c : by_name) {
    const XkdVariable* row = FindVariableByName(c.name);
    if (c.id == 0) {
      EXPECT_EQ(row, nullptr) << c.name;
    } else {
      ASSERT_NE(row, nullptr) << c.name;
      EXPECT_EQ(row->id, c.id) << c.name;
    }
  }
  // Length-delimited look-up stops at the given length.
  const char text[] = "DUPKEY=ON";
  // Length 6 stops just before the '=', so "DUPKEY" matches although the characters go on.
  ASSERT_NE(FindVariableByName(text, 6), nullptr);
  EXPECT_EQ(FindVariableByName(text, 6)->id, 0x4001Au);

  struct ById {
    uint32_t id;
    const char* name;  // nullptr: no row
  } by_id[] = {
      {0x20001, "DUPKEY"},
      {0x4000D, "CASSETTE1-SIZE"},
      {0xE1, "CASSETTE1-SIZE"},
      {0xE2, "CASSETTE2-SIZE"},
      {0x40040, "OPTION-AUTO-SELECT"},
      {0x4003D, nullptr},
      {0x4000E, nullptr},
      {0x4000F, nullptr},
      {0, nullptr},
  };
  // 0x4000D and 0xE1 both find CASSETTE1-SIZE, the first row holding each id. Ids with no row, and
  // 0, give nullptr.
  for (const auto& c : by_id) {
    const XkdVariable* row = FindVariableById(c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(row, nullptr) << std::hex << c.id;
    } else {
      ASSERT_NE(row, nullptr) << std::hex << c.id;
      EXPECT_STREQ(row->name, c.name);
    }
  }
}

TEST(PaperSizes, NamesToCodesAndRotation) {
  struct Case {
    const char* name;
    uint32_t code;
    uint32_t rotation;
  } cases[] = {
      {"A3", 1, 0},        {"A4R", 2, 3},       {"B7R", 9, 3},
      {"EXECUTIVER", 10, 3}, {"LEDGER", 11, 0},  {"LEDGERR", 11, 3},
      {"LETTER", 13, 0},   {"LETTERR", 13, 3},  {"HAGAKI", 14, 0},
      {"HAGAKIR", 14, 3},  {"POSTCARD", 14, 0}, {"POSTCARDR", 0, 0},
      {"USERPAPER", 19, 0}, {"ENVELOPER", 26, 3}, {"ENVELOPE-K2", 27, 0},
      {"ENVELOPE-K2R", 27, 3}, {"a4", 0, 0},     {"", 0, 0},
      {"A4RR", 0, 0},      {"A", 0, 0},         {"C5", 0, 0},
  };
  // A trailing R on a known name gives that name's code with rotation 3, though POSTCARDR gives
  // code 0. Lowercase, empty, doubled-suffix and unknown names give code 0 and rotation 0.
  for (const auto& c : cases) {
    PaperSize p = PaperSizeFromName(c.name);
    EXPECT_EQ(p.code, c.code) << c.name;
    EXPECT_EQ(p.rotation, c.rotation) << c.name;
  }
  // A null name yields code 0, and code 15 has no name.
  EXPECT_EQ(PaperSizeFromName(nullptr).code, 0u);
  EXPECT_STREQ(PaperNameOfCode(27), "ENVELOPE-K2");
  EXPECT_EQ(PaperNameOfCode(15), nullptr);
}

TEST(PropertyIds, NamesAreUniqueAndFound) {
  // Compares every pair of entries, so any repeated id fails with the first entry's name.
  for (unsigned i = 0; i < kPropertyIdNameCount; ++i)
    for (unsigned j = i + 1; j < kPropertyIdNameCount; ++j)
      EXPECT_NE(kPropertyIdNames[i].id, kPropertyIdNames[j].id) << kPropertyIdNames[i].name;
  EXPECT_STREQ(PropertyIdNameOf(prop::kStatusCode), "STATUS:XKD CODE");
  EXPECT_STREQ(PropertyIdNameOf(0xDC), "yellow");
  // kSecondStatusCode has no entry in the name table.
  EXPECT_EQ(PropertyIdNameOf(prop::kSecondStatusCode), nullptr);
  EXPECT_TRUE(prop::IsJobLanguageVariable(0x40325));
  EXPECT_FALSE(prop::IsJobLanguageVariable(0x50001));
}

}  // namespace
}  // namespace zp
