#include "contracts/portable/property_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zp {
namespace {

PropertyValue Text(const char* s) { return {kValueText, 0, reinterpret_cast<uintptr_t>(s)}; }
PropertyValue Number(uint32_t n) { return {kValueNumber, 4, n}; }

TEST(PackLists, OneTextAndOneNumber) {
  PropertyValue text[] = {Text("abc")};
  PropertyValue number[] = {Number(0x12345678)};
  PropertyList lists[] = {{7, 0, 1, text}, {8, 0, 1, number}};
  ASSERT_EQ(PackedListsSize(lists, 2), 16u + 8 + 4 + 16 + 8);
  std::vector<uint8_t> out(PackedListsSize(lists, 2));
  ASSERT_TRUE(PackLists(lists, 2, out.data(), out.size(), 60));
  // List 0: id 7, size 28, one value at 60 + 32; its text right after its value record.
  EXPECT_EQ(LoadLe32(&out[0]), 7u);
  EXPECT_EQ(LoadLe32(&out[4]), 28u);
  EXPECT_EQ(LoadLe32(&out[8]), 1u);
  EXPECT_EQ(LoadLe32(&out[12]), 60u + 32);
  EXPECT_EQ(LoadLe16(&out[32]), kValueText);
  EXPECT_EQ(LoadLe16(&out[34]), 4u);
  EXPECT_EQ(LoadLe32(&out[36]), 60u + 40);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[40]), 4), std::string("abc\0", 4));
  // List 1: a number keeps its value word, length 4, no data.
  EXPECT_EQ(LoadLe32(&out[16 + 4]), 24u);
  EXPECT_EQ(LoadLe32(&out[16 + 12]), 60u + 44);
  EXPECT_EQ(LoadLe16(&out[46]), 4u);
  EXPECT_EQ(LoadLe32(&out[48]), 0x12345678u);
}

TEST(PackLists, LimitsAndValuesWithoutData) {
  PropertyValue none[] = {{kValueBytes, 9, 0}, Text(nullptr), Text("")};
  PropertyList list{1, 0, 3, none};
  ASSERT_EQ(PackedListsSize(&list, 1), 16u + 24 + 1);
  std::vector<uint8_t> out(41);
  ASSERT_TRUE(PackLists(&list, 1, out.data(), out.size(), 0));
  EXPECT_EQ(LoadLe16(&out[16 + 2]), 0u);  // byte string without data: length 0, offset 0
  EXPECT_EQ(LoadLe32(&out[16 + 4]), 0u);
  EXPECT_EQ(LoadLe16(&out[24 + 2]), 0u);
  EXPECT_EQ(LoadLe16(&out[32 + 2]), 1u);  // empty text: its NUL
  EXPECT_FALSE(PackLists(&list, 1, out.data(), out.size() - 1, 0));

  // A list whose values pointer is null counts no values.
  PropertyList empty{2, 0, 5, nullptr};
  EXPECT_EQ(PackedListsSize(&empty, 1), 16u);

  // The packed size must stay below 0x10000.
  std::vector<uint8_t> big(0x10000 - 16 - 8, 0xAA);
  PropertyValue bytes[] = {{kValueBytes, static_cast<uint16_t>(big.size() - 1),
                            reinterpret_cast<uintptr_t>(big.data())}};
  PropertyList fits{3, 0, 1, bytes};
  std::vector<uint8_t> block(0x10000);
  EXPECT_EQ(PackedListsSize(&fits, 1), 0xFFFFu);
  EXPECT_TRUE(PackLists(&fits, 1, block.data(), block.size(), 0));
  bytes[0].length = static_cast<uint16_t>(big.size());
  EXPECT_EQ(PackedListsSize(&fits, 1), 0x10000u);
  EXPECT_FALSE(PackLists(&fits, 1, block.data(), block.size(), 0));
}

}  // namespace
}  // namespace zp
