/*
 * Tests CommunityTable and TraceLog. Community tests cover the preset defaults and settings,
 * case-insensitive adding and finding, the length and table-size limits, and comparison by length.
 * Trace tests check the exact line for each code, that nothing is written while tracing is off,
 * and how the line counter wraps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mib/portable/community_table.h"
#include "contracts/portable/mib_types.h"
#include "mib/portable/trace_log.h"

namespace zp {
namespace {

TEST(CommunityTable, PresetsAddAndFind) {
  CommunityTable table;
  uint16_t index = 99;
  // "PUBLIC" lowers to the first preset, so its index is returned and the count stays 4.
  ASSERT_EQ(table.Add("PUBLIC", &index), kMibOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(table.count(), 4);
  std::string text;
  ASSERT_TRUE(table.Text(2, &text));
  EXPECT_EQ(text, "wren_guest");
  EXPECT_FALSE(table.Text(4, &text));
  // 32 characters is one over the limit, while 31 fits.
  EXPECT_EQ(table.Add(std::string(32, 'a').c_str(), &index), kMibCommunityTooLong);
  ASSERT_EQ(table.Add(std::string(31, 'A').c_str(), &index), kMibOk);
  EXPECT_EQ(index, 4);
  // These fill places 5 to 7 of 8, so "nine" finds no room. "Two" still succeeds because it
  // matches "two".
  for (const char* name : {"one", "two", "three"}) ASSERT_EQ(table.Add(name, &index), kMibOk);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(table.Add("nine", &index), kMibCommunityTableFull);
  ASSERT_EQ(table.Add("Two", &index), kMibOk);
  EXPECT_EQ(index, 6);
  EXPECT_EQ(table.Add(nullptr, &index), kMibError);
  // Received names compare case-insensitively and by length.
  const uint8_t capital[] = {'P', 'u', 'b', 'l', 'i', 'c'};
  ASSERT_EQ(table.Find(capital, 6, &index), kMibOk);
  EXPECT_EQ(index, 0);
  // Comparison checks length first, so the first five characters of a six-character name do not
  // match.
  EXPECT_EQ(table.Find(capital, 5, &index), kMibUnknownCommunity);
}

TEST(CommunityTable, PresetsComeFromSettingsWithDefaults) {
  CommunityTable table;
  // "Site-Read" is kept lowered. A null and an empty setting both fall back to their defaults.
  const char* presets[kPresetCommunities] = {"Site-Read", nullptr, "", "x"};
  table.Reset(presets);
  std::string text;
  table.Text(0, &text);
  EXPECT_EQ(text, "site-read");
  table.Text(1, &text);
  EXPECT_EQ(text, "wren_keeper");  // absent setting: the default
  table.Text(2, &text);
  EXPECT_EQ(text, "wren_guest");
  table.Text(3, &text);
  EXPECT_EQ(text, "x");
}

struct Lines : TraceSink {
  void Write(const char* line) override { lines.push_back(line); }
  uint32_t NowMilliseconds() override { return now; }
  std::vector<std::string> lines;
  uint32_t now = 0x800000 + 12345;  // only the low 23 bits count
};

TEST(TraceLog, LinesByCode) {
  Lines sink;
  TraceLog log(&sink);
  log.Trace(kPduGetRequest, 0x30001);
  EXPECT_TRUE(sink.lines.empty());  // switched off
  log.set_enabled(true);
  // Lines start with > for requests and < for answers, then a four-digit counter. Requests count 1
  // to 3 across get, getnext and set. The time 12345 ms prints as 00123. AnswerTraceCode turns a
  // failing result into the OTHER ERROR line, which carries the result, and turns 0 into
  // kPduGetResponse.
  struct { int32_t code; const char* line; } cases[] = {
      {kPduGetRequest, "> 0001 00123 GET REQ     reqID = 0x00030001\n"},
      {kPduGetNextRequest, "> 0002 00123 GETNEXT REQ reqID = 0x00030001\n"},
      {kPduSetRequest, "> 0003 00123 SET REQ     reqID = 0x00030001\n"},
      {kPduGetResponse, "< 0001 00123 GET RESP    reqID = 0x00030001\n"},
      {kPduTrap, "< 0001 00123 TRAP             \n"},
      {kMibError, "< 0002 00123 MIB ERROR   reqID = 0x00030001\n"},
      {kMibUnexpectedAnswer, "< 0003 00123 UNEPECTED PACKET reqID = 0x00030001\n"},
      {kMibNoMemory, "< 0004 00123 NO MEMORY   reqID = 0x00030001\n"},
      {AnswerTraceCode(kMibTimedOut), "< 0005 00123 OTHER ERROR  reqID = 0x00030001( Result = -255 )\n"},
  };
  for (auto& c : cases) {
    log.Trace(c.code, 0x30001);
    EXPECT_EQ(sink.lines.back(), c.line);
  }
  EXPECT_EQ(AnswerTraceCode(0), kPduGetResponse);
  // The 65536th line of a counter prints 0000.
  for (int i = 3; i < 65534; ++i) log.Format(kPduGetRequest, 1);
  EXPECT_EQ(log.Format(kPduGetRequest, 1).substr(0, 7), "> 65535");
  EXPECT_EQ(log.Format(kPduGetRequest, 1).substr(0, 7), "> 0000 ");
}

}  // namespace
}  // namespace zp
