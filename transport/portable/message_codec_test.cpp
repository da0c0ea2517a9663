/*
 * Tests the message codec by building messages from in-memory lists, checking exact sizes and byte
 * offsets, and unpacking and comparing them. It also corrupts single fields of a valid message to
 * see each one refused. Further cases cover the 0xFFFF lists-part limit, header text cuts,
 * notification codes and the one-block deep copies.
 */
#include "transport/portable/message_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zp {
namespace {

// Text values are given length 0, since packing and copying take the length from strlen + 1
// instead.
PropertyValue Text(const char* s) { return {kValueText, 0, reinterpret_cast<uintptr_t>(s)}; }
PropertyValue Number(uint32_t n) { return {2, 4, n}; }
PropertyValue Bytes(const void* p, uint16_t n) {
  return {kValueBytes, n, reinterpret_cast<uintptr_t>(p)};
}

std::vector<uint8_t> Build(uint32_t count, const PropertyList* lists, const char* text = "t") {
  PTMessageHeader h = MakeMessageHeader(0x10001001, 7, 8, text, 9, 0, 0);
  std::vector<uint8_t> out(kMessageHeaderSize + MessageListSize(count, lists));
  out.resize(BuildMessageInto(h, count, lists, out.data(), out.size()));
  return out;
}

TEST(Message, RoundTrips) {
  const uint8_t raw[] = {1, 0, 2, 0xFF};
  PropertyValue abc[] = {Text("abc")};
  PropertyValue numbers[] = {Number(5), Number(0xFFFFFFFF)};
  PropertyValue empty_text[] = {Text("")};
  PropertyValue empty_bytes[] = {Bytes(raw, 0)};
  PropertyValue mixed[] = {Bytes(raw, 4), Text("\x95\x5C"), Number(1)};
  // Sizes are 60 for the header, 16 per list and 8 per value, plus data. So "abc" is 60 + 16 + 8 +
  // 4 = 88, and "several" has 48 list bytes, 24 + 7 for list 5's three values and data, and 12 for
  // list 7's text.
  struct Case {
    const char* name;
    std::vector<PropertyList> lists;
    size_t size;
  } cases[] = {
      {"no lists", {}, 60},
      {"abc", {{1, 0, 1, abc}}, 88},
      {"numbers", {{2, 0, 2, numbers}}, 60 + 16 + 16},
      {"empty text", {{3, 0, 1, empty_text}}, 60 + 16 + 8 + 1},
      {"empty bytes", {{4, 0, 1, empty_bytes}}, 60 + 16 + 8},
      {"several", {{5, 0, 3, mixed}, {6, 0, 0, nullptr}, {7, 0, 1, abc}}, 60 + 48 + 24 + 7 + 12},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m = Build(static_cast<uint32_t>(c.lists.size()), c.lists.data());
    ASSERT_EQ(m.size(), c.size);
    EXPECT_EQ(ValidateMessage(m.data(), m.size()), 0);
    UnpackedMessage u;
    ASSERT_EQ(UnpackMessage(m.data(), m.size(), &u), 0);
    EXPECT_EQ(u.header.marker, kMessageMarker);
    EXPECT_EQ(u.header.code, 0x10001001u);
    EXPECT_STREQ(u.header.text, "t");
    ASSERT_EQ(u.list_count(), c.lists.size());
    // The unpacked lists equal the sent ones once the sizes are those of the packed form.
    for (uint32_t i = 0; i < u.list_count(); ++i) {
      // The cases start with size 0 and text length 0, while the unpacked side carries packed
      // sizes and strlen + 1. A list with null values unpacks as empty, so the expectation is
      // aligned before comparing.
      c.lists[i].size = u.list_data()[i].size;
      if (!c.lists[i].values) c.lists[i].count = 0;
      for (uint32_t j = 0; c.lists[i].values && j < c.lists[i].count; ++j) {
        PropertyValue& v = c.lists[i].values[j];
        if (v.type == kValueText) v.length = static_cast<uint16_t>(std::strlen(ValueText(v)) + 1);
      }
    }
    EXPECT_EQ(ComparePropertyLists(u.list_count(), u.list_data(), c.lists.data()), 0);
    // Data pointers point into the received bytes.
    for (const PropertyValue& v : u.lists.values) {
      if (IsDataValue(v.type) && v.length) {
        EXPECT_TRUE(ValueBytes(v) >= m.data() && ValueBytes(v) + v.length <= m.data() + m.size())
            << "a value of " << v.length << " bytes at offset " << (ValueBytes(v) - m.data())
            << " of a message of " << m.size();

      }
    }
    // One byte more or less does not validate.
    std::vector<uint8_t> longer = m;
    // The sizes must add up to the message length exactly, so one trailing byte or one missing
    // byte fails.
    longer.push_back(0);
    EXPECT_EQ(UnpackMessage(longer.data(), longer.size(), &u), -kErrorMalformedMessage);
    EXPECT_EQ(UnpackMessage(m.data(), m.size() - 1, &u), -kErrorMalformedMessage);
  }
  // The text's offset in the one-text message.
  PropertyList one{1, 0, 1, abc};
  std::vector<uint8_t> m = Build(1, &one);
  // The list size at 64 is 16 + 8 + 4 = 28. The value record at 76 has length 4 and data offset 84
  // = 60 + 16 + 8.
  EXPECT_EQ(LoadLe32(&m[60 + 4]), 28u);
  EXPECT_EQ(LoadLe16(&m[76 + 2]), 4u);
  EXPECT_EQ(LoadLe32(&m[76 + 4]), 84u);
}

TEST(Message, ListsPartLimit) {
  // 65511 data bytes plus the 16-byte list record and 8-byte value record make a lists part of
  // exactly 0xFFFF, the largest accepted.
  std::vector<uint8_t> big(0xFFFF - 16 - 8, 0x41);
  PropertyValue v[] = {Bytes(big.data(), static_cast<uint16_t>(big.size()))};
  PropertyList list{1, 0, 1, v};
  std::vector<uint8_t> fits = Build(1, &list);
  EXPECT_EQ(fits.size(), 60u + 0xFFFF);
  EXPECT_EQ(ValidateMessage(fits.data(), fits.size()), 0);
  v[0].length = static_cast<uint16_t>(big.size() + 1);
  big.push_back(0);
  // One byte more reaches 0x10000, so the build returns 0 even with a large buffer.
  EXPECT_EQ(MessageListSize(1, &list), 0x10000u);
  std::vector<uint8_t> out(0x20000);
  EXPECT_EQ(BuildMessageInto(MakeMessageHeader(1, 0, 0, nullptr, 0, 0, 0), 1, &list, out.data(),
                             out.size()),
            0u);
}

// Malformed messages: each is a valid one-list message with one field changed.
TEST(Message, MalformedInputIsRefused) {
  // The good message is 98 bytes: list record 60..75, value records 76..83 and 84..91, text data
  // 92..95 and byte data 96..97.
  PropertyValue values[] = {Text("abc"), Bytes("xy", 2)};
  PropertyList list{1, 0, 2, values};
  const std::vector<uint8_t> good = Build(1, &list);
  ASSERT_EQ(ValidateMessage(good.data(), good.size()), 0);
  struct Case {
    const char* name;
    size_t at;
    int width;
    uint32_t value;
  } cases[] = {
      {"list count overflows", 56, 4, 0x10000000},
      {"list count too big", 56, 4, 2},
      {"value count overflows", 68, 4, 0x20000001},
      {"values offset outside", 72, 4, 0xFFFFFFF0},
      {"values offset inside the records", 72, 4, 60},
      {"values missing", 72, 4, 0},
      {"text offset outside", 80, 4, 0x7FFFFFFF},
      {"text offset in the header", 80, 4, 0},
      {"text shorter", 78, 2, 3},
      {"bytes longer", 86, 2, 3},
  };
  // In these cases a list count of 0x10000000 times 16 and a value count of 0x20000001 times 8
  // both wrap 32 bits, and offset 60 lands on the list record. Text length 3 drops the NUL, and
  // byte length 3 runs past byte 97.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    if (c.width == 4)
      StoreLe32(&bad[c.at], c.value);
    else
      StoreLe16(&bad[c.at], static_cast<uint16_t>(c.value));
    UnpackedMessage u;
    EXPECT_EQ(UnpackMessage(bad.data(), bad.size(), &u), -kErrorMalformedMessage);
    EXPECT_EQ(u.list_count(), 0u);
  }
  // A text whose last byte is not its NUL, with the sizes still adding up.
  std::vector<uint8_t> bad = good;
  bad[95] = 'x';  // "abc" and its NUL at 92..95
  EXPECT_EQ(ValidateMessage(bad.data(), bad.size()), -1);
  EXPECT_EQ(ValidateMessage(good.data(), 59), -1);
  // The header's text always ends inside its 32 bytes.
  bad = good;
  // A header text filling all 32 bytes is not refused; the unpacked copy ends at 31 characters.
  std::memset(&bad[16], 'a', 32);
  UnpackedMessage u;
  ASSERT_EQ(UnpackMessage(bad.data(), bad.size(), &u), 0);
  EXPECT_EQ(std::strlen(u.header.text), 31u);
}

TEST(Message, HeaderTextIsCutAtACharacter) {
  // 30 single-byte characters and a double-byte one would need 32 bytes with the NUL.
  const std::string text = std::string(30, 'a') + "\x95\x5C" + "tail";
  PTMessageHeader h = MakeMessageHeader(1, 0, 0, text.c_str(), 0, 0, 0);
  // Its first byte alone would still fit within 31 bytes, yet the whole two-byte character is
  // dropped.
  EXPECT_EQ(std::string(h.text), std::string(30, 'a'));
}

TEST(Message, NotificationCodes) {
  struct {
    uint32_t code, param, sent;
  } cases[] = {{2, 5, 0x40000001}, {2, 0, 0x40000002}, {8, 0, 0x40000008}, {0, 0, 0x40000000}};
  // A nonzero param gives 0x40000001 whatever the code, and code 0 with param 0 gives the bare bit
  // 0x40000000.
  for (const auto& c : cases) EXPECT_EQ(NotificationCode(c.code, c.param), c.sent);
}

TEST(PropertyValues, CopiesAndComparison) {
  const uint8_t raw[] = {9, 8, 7};
  PropertyValue values[] = {Text("printer"), Bytes(raw, 3), Number(42), Bytes(nullptr, 5)};
  // The second list has count 3 but null values, so its copy must come out empty; Bytes(nullptr,
  // 5) must copy as length 0 and value 0.
  PropertyList lists[] = {{1, 0, 4, values}, {2, 0, 3, nullptr}};
  std::vector<uint8_t> block(PropertyListsBlockSize(lists, 2));
  CopyPropertyListsInto(lists, 2, block.data());
  auto* copy = reinterpret_cast<PropertyList*>(block.data());
  // Four value records (32), plus "printer" with its NUL (8), plus three raw bytes; the number and
  // the null byte string add no data.
  EXPECT_EQ(copy[0].size, 16u + 32 + 8 + 3);
  EXPECT_EQ(copy[1].count, 0u);
  EXPECT_EQ(copy[1].values, nullptr);
  EXPECT_STREQ(ValueText(copy[0].values[0]), "printer");
  EXPECT_NE(copy[0].values[0].value, values[0].value);
  EXPECT_EQ(copy[0].values[3].length, 0u);  // byte string without data
  EXPECT_EQ(copy[0].values[3].value, 0u);
  EXPECT_EQ(ComparePropertyLists(2, copy, copy), 0);
  std::vector<uint8_t> again(block.size());
  // The copy of a copy has new data pointers, so equality comes from comparing bytes. Pointing one
  // byte string at data whose last byte differs then makes the lists differ.
  CopyPropertyListsInto(copy, 2, again.data());
  EXPECT_EQ(ComparePropertyLists(2, copy, reinterpret_cast<PropertyList*>(again.data())), 0);
  reinterpret_cast<PropertyList*>(again.data())[0].values[1].value =
      reinterpret_cast<uintptr_t>("\x09\x08\x06");
  EXPECT_EQ(ComparePropertyLists(2, copy, reinterpret_cast<PropertyList*>(again.data())), 1);

  std::vector<uint8_t> vblock(PropertyValuesBlockSize(3, values));
  CopyPropertyValuesInto(3, values, vblock.data());
  auto* v = reinterpret_cast<PropertyValue*>(vblock.data());
  // A text's copied length is strlen("printer") + 1 = 8.
  EXPECT_EQ(v[0].length, 8u);
  EXPECT_EQ(std::memcmp(ValueBytes(v[1]), raw, 3), 0);
  EXPECT_EQ(v[2].value, 42u);
}

}  // namespace
}  // namespace zp
