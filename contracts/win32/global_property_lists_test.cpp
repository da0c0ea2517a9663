/*
 * Tests the global-memory property lists: appending lists one by one, deep copies of each value
 * kind, argument checks and freeing. IsLockedGlobalBlock tells a copied block from a caller's
 * memory, since GlobalHandle finds no block for an ordinary address.
 */
#include "contracts/win32/global_property_lists.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace zp {
namespace {

bool IsLockedGlobalBlock(const void* p) { return p != nullptr && GlobalHandle(p) != nullptr; }

TEST(GlobalPropertyLists, AppendCopiesEveryKindOfValue) {
  PropertyList* array = nullptr;
  uint32_t count = 0;

  // A list without values: an array of one record with no value block.
  const PropertyList inquiry{0x10003, 16, 0, nullptr};
  // The first append starts from a null array and a count of 0.
  ASSERT_EQ(AppendGlobalPropertyList(&inquiry, &array, &count), 1);
  ASSERT_EQ(count, 1u);
  EXPECT_TRUE(IsLockedGlobalBlock(array));
  EXPECT_EQ(array[0].id, 0x10003u);
  EXPECT_EQ(array[0].values, nullptr);

  // Texts in both conventions (length without and with the NUL), a number, bytes, an
  // empty byte string.
  char abc[] = "abc";
  const uint8_t bytes[3] = {1, 0, 2};
  PropertyValue values[] = {
      {kValueText, 3, reinterpret_cast<uintptr_t>(abc)},
      {kValueText, 4, reinterpret_cast<uintptr_t>(abc)},
      {kValueNumber, 4, 0x12345678},
      {kValueBytes, 3, reinterpret_cast<uintptr_t>(bytes)},
      {kValueBytes, 0, reinterpret_cast<uintptr_t>(bytes)},
  };
  const PropertyList mixed{0x208, 77, 5, values};
  ASSERT_EQ(AppendGlobalPropertyList(&mixed, &array, &count), 1);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(array[0].id, 0x10003u);  // the earlier record moved along
  const PropertyList& copy = array[1];
  EXPECT_EQ(copy.id, 0x208u);
  EXPECT_EQ(copy.size, 77u);
  ASSERT_EQ(copy.count, 5u);
  ASSERT_TRUE(IsLockedGlobalBlock(copy.values));
  // Both conventions end in "abc" and a NUL: length 3 gives a 4-byte block, length 4 a 5-byte
  // block, each with the 3 characters before the NUL copied.
  for (int i : {0, 1}) {
    const char* text = ValueText(copy.values[i]);
    ASSERT_TRUE(IsLockedGlobalBlock(text));
    // The copy lives in its own block, not the caller's array.
    EXPECT_NE(text, abc);
    EXPECT_EQ(std::memcmp(text, "abc", 4), 0) << i;  // 4 bytes ending in NUL
    EXPECT_EQ(copy.values[i].length, values[i].length);
  }
  // A number keeps its word as it is; no block is made for it.
  EXPECT_EQ(copy.values[2].value, 0x12345678u);
  ASSERT_TRUE(IsLockedGlobalBlock(ValueBytes(copy.values[3])));
  EXPECT_EQ(std::memcmp(ValueBytes(copy.values[3]), bytes, 3), 0);
  // An empty byte string copies as null even though its source pointer is not null.
  EXPECT_EQ(copy.values[4].value, 0u);

  // Count 0 and a null array are refused and free nothing, so the last call still frees the whole
  // array.
  EXPECT_EQ(FreeGlobalPropertyLists(array, 0), 0);
  EXPECT_EQ(FreeGlobalPropertyLists(nullptr, 2), 0);
  EXPECT_EQ(FreeGlobalPropertyLists(array, count), 1);
}

TEST(GlobalPropertyLists, NullArgumentsAndBlocks) {
  PropertyList* array = nullptr;
  uint32_t count = 0;
  const PropertyList list{1, 16, 0, nullptr};
  EXPECT_EQ(AppendGlobalPropertyList(nullptr, &array, &count), 0);
  EXPECT_EQ(AppendGlobalPropertyList(&list, nullptr, &count), 0);
  EXPECT_EQ(AppendGlobalPropertyList(&list, &array, nullptr), 0);
  // Every refused append left the caller's array untouched.
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(GlobalFreeLocked(nullptr), 0);

  // A fresh block is locked and reads as all zeros.
  auto* block = static_cast<uint8_t*>(GlobalAllocZeroed(32));
  ASSERT_TRUE(IsLockedGlobalBlock(block));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(GlobalFreeLocked(block), 1);
}

}  // namespace
}  // namespace zp
