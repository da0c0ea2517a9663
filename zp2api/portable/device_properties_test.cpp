/*
 * Tests that pin down how the device properties are asked and read. They check the order and
 * filtering of the ids asked of the plug-in, and which parts make up the options text, with their
 * order and omissions. They also cover the byte limit and character-boundary cut of that text, the
 * status flags mapped from an answer with the old paused bit kept, and which read failures are
 * retried.
 */
#include "zp2api/portable/device_properties.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "contracts/portable/property_ids.h"
#include "zp2api/tests/fake_monitor_services.h"
#include "zp2api/tests/test_property_lists.h"

namespace zp {
namespace {

TEST(DeviceProperties, IdsAskedFollowThePluginAndDropATrailingPaperInputs) {
  FakePlugin plugin;
  // A plug-in that supports nothing gives no ids to ask.
  EXPECT_TRUE(PropertyIdsToAsk(plugin, "P").empty());
  plugin.supported = {prop::kStatusCode, prop::kInTrays1};
  // kInTrays1 is dropped because nothing follows it in the fixed order.
  EXPECT_EQ(PropertyIdsToAsk(plugin, "P"), (std::vector<uint32_t>{prop::kStatusCode}));
  // The set's order does not matter: the ids come back in the fixed order, and kInTrays1 stays
  // because id 226 follows it.
  plugin.supported = {prop::kInTrays1, 226, prop::kDuplexUnit, prop::kProduct};
  EXPECT_EQ(PropertyIdsToAsk(plugin, "P"),
            (std::vector<uint32_t>{prop::kProduct, prop::kDuplexUnit, prop::kInTrays1, 226}));
}

TEST(DeviceProperties, OptionsTextPartsInOrder) {
  FakePlugin plugin;
  // With the 8192 KB memory answer below, the plug-in is asked with 8 MB.
  plugin.mailbox_from_mb = 8;
  plugin.supported = {225, 227};
  plugin.papers = {{4, "A4"}, {5, "B5"}};
  FakeStrings strings;
  TestPropertyLists answer;
  answer.Number(prop::kConfigMemoryKb, 8 * 1024)
      .Number(prop::kDuplexUnit, 1)
      .Texts(0x40018, {"ON"})
      .Texts(prop::kEnvTraySizeName, {"?"})
      .Texts(prop::kInTrays1, {"CASSETTE1", "manual", "upper-cassette", "?CASSETTE", "LOWER-CASSETTE"})
      .Number(225, 4)
      .Number(226, 5)
      .Number(227, 5);
  // Cassettes: CASSETTE1 (1, paper A4), upper-cassette (2, paper property unsupported),
  // LOWER-CASSETTE (3, B5); MANUAL and "?CASSETTE" are none.
  EXPECT_EQ(BuildOptionsText(answer.lists(), answer.count(), plugin, "P", strings),
            "mailbox / duplex / stapler / cassettes (C1:A4, C3:B5)");
  EXPECT_EQ(plugin.asked_memory_mb, 8);

  // A string that cannot be loaded drops its whole part, not just its label.
  strings.missing = {kStringMailbox, kStringOptionCassettes};
  EXPECT_EQ(BuildOptionsText(answer.lists(), answer.count(), plugin, "P", strings), "duplex / stapler");

  TestPropertyLists bare;
  bare.Number(prop::kDuplexUnit, 2).Texts(0x40018, {""});
  EXPECT_EQ(BuildOptionsText(bare.lists(), bare.count(), plugin, "P", strings), "");
  // This answer has no memory property, so the plug-in is asked with 0 MB.
  EXPECT_EQ(plugin.asked_memory_mb, 0);
}

TEST(DeviceProperties, CassettesBeyondSixAreNotCountedAndTheTextIsCutWhole) {
  FakePlugin plugin;
  FakeStrings strings;
  for (uint32_t id = 225; id <= 231; ++id) {
    plugin.supported.insert(id);
    // Each paper is 30 bytes, so seven cassette entries would overrun the 127-byte limit.
    plugin.papers[id] = std::string(30, 'p');  // paper code = property id below
  }
  TestPropertyLists answer;
  answer.Texts(prop::kInTrays1, std::vector<std::string>(7, "CASSETTE"));
  for (uint32_t id = 225; id <= 231; ++id) answer.Number(id, id);
  std::string text = BuildOptionsText(answer.lists(), answer.count(), plugin, "P", strings);
  // The cut falls within single-byte 'p's, so the text reaches the limit exactly.
  EXPECT_EQ(text.size(), kOptionsTextMax);
  EXPECT_EQ(text.find("C7"), std::string::npos);

  // "cassettes (C1:" is 14 bytes: 112 more end at 126, so the next double-byte character
  // would span the cut and is left out whole.
  plugin.papers[225] = std::string(112, 'p') + "\x82\xa0\x82\xa0";
  TestPropertyLists one;
  one.Texts(prop::kInTrays1, {"CASSETTE1"}).Number(225, 225);
  text = BuildOptionsText(one.lists(), one.count(), plugin, "P", strings);
  // The result is 126 bytes, one short of the limit, because the cut never splits a double-byte
  // character.
  EXPECT_EQ(text, "cassettes (C1:" + std::string(112, 'p'));
}

TEST(DeviceProperties, StatusFromAnswerKeepsThePausedBit) {
  struct Case {
    uint32_t code, online;
    uint32_t old_flags;
    uint32_t expected;
  };
  const Case cases[] = {
      {40030, 3, 0, 0x10000A}, {10000, 4, 0, 0x2080}, {5, 3, 0, 0}, {5, 4, 0, 0},
      {10000, 4, 0x1, 0x2081}, {5, 0, 0x80000001u, 0x1},
  };
  for (const Case& c : cases) {
    TestPropertyLists answer;
    answer.Number(prop::kStatusCode, c.code).Number(prop::kOnlineState, c.online);
    // The old code is 1 and the old error count is 2; an answer without an error count keeps 2.
    StatusValues got = StatusFromAnswer(answer.lists(), answer.count(), {c.old_flags, 1, 2});
    EXPECT_EQ(got.flags, c.expected) << c.code << " " << c.online;
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.error_count, 2u);
  }
  TestPropertyLists alternative;
  // Without the first status code, kSecondStatusCode supplies the code and kErrorCount replaces
  // the old count.
  alternative.Number(prop::kSecondStatusCode, 10000).Number(prop::kErrorCount, 3);
  StatusValues got = StatusFromAnswer(alternative.lists(), alternative.count(), {0, 1, 2});
  EXPECT_EQ(got.code, 10000u);
  EXPECT_EQ(got.error_count, 3u);
  EXPECT_TRUE(PropertyReadRetries(-1121));
  EXPECT_TRUE(PropertyReadRetries(-1053));
  // Any other failure, such as -1062, is not retried.
  EXPECT_FALSE(PropertyReadRetries(-1062));
}

}  // namespace
}  // namespace zp
