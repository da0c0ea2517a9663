// The printer list's settings in the registry of the test bed's prefix: defaults while
// nothing is stored, values read back as written, values of the wrong size or range
// ignored, and a printer connection's icon place under a nested key.
#include "apps/qnlist/win32/list_settings.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

#include "base/win32/registry_values.h"

namespace zp::qnlist {
namespace {

// Each test starts and ends with the whole list key deleted, so reads see no stored values and
// nothing carries over between tests.
class ListSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { SHDeleteKeyA(HKEY_CURRENT_USER, kListSettingsKey); }
  void TearDown() override { SHDeleteKeyA(HKEY_CURRENT_USER, kListSettingsKey); }
  // Writes a raw value straight into the Settings key, bypassing the typed writers, to plant
  // values of a chosen size or type.
  static void Store(const char* name, const void* data, DWORD size, DWORD type = REG_BINARY) {
    WriteRegistryValue(HKEY_CURRENT_USER, "Software\\Kelvo\\Zerapath\\QNlist\\Settings", name,
                       type, data, size);
  }
};

TEST_F(ListSettingsTest, AFirstStartGetsTheReportViewSortedByNameWithAutomaticArrangement) {
  ListViewSettings settings = ReadListViewSettings();
  EXPECT_EQ(settings.view_mode, 1);
  EXPECT_EQ(settings.sort_column, 0);
  EXPECT_FALSE(settings.descending);
  EXPECT_TRUE(settings.auto_arrange);
  for (int width : settings.widths) EXPECT_EQ(width, 100);
  StoredRect rect;
  EXPECT_FALSE(ReadWindowPos(&rect));
  POINT at;
  EXPECT_FALSE(ReadItemPosition("LBP-T10", &at));
  // The flags must come through a failed read unchanged.
  std::vector<bool> shown(5, true);
  EXPECT_FALSE(ReadBarsShown(&shown));
  EXPECT_EQ(shown, std::vector<bool>(5, true));
}

TEST_F(ListSettingsTest, WhatIsWrittenComesBackAtTheNextStart) {
  ListViewSettings settings;
  settings.view_mode = 0;
  settings.sort_column = 4;
  settings.descending = true;
  settings.auto_arrange = false;
  for (int i = 0; i < kColumnCount; ++i) settings.widths[i] = 60 + i;
  WriteSortAndView(settings);
  WriteWidths(settings);
  WriteAutoArrange(settings);
  WriteWindowPos({-5, 10, 400, 300});
  // A network printer name with backslashes and non-ASCII characters checks how the name becomes a
  // key.
  WriteItemPosition("\\\\server\\ﾌﾟﾘﾝﾀ", {120, 48});
  WriteBarsShown({true, false, true, true, false});

  ListViewSettings read = ReadListViewSettings();
  EXPECT_EQ(read.view_mode, 0);
  EXPECT_EQ(read.sort_column, 4);
  EXPECT_TRUE(read.descending);
  EXPECT_FALSE(read.auto_arrange);
  for (int i = 0; i < kColumnCount; ++i) EXPECT_EQ(read.widths[i], 60 + i);
  StoredRect rect;
  ASSERT_TRUE(ReadWindowPos(&rect));
  EXPECT_EQ(rect.left, -5);
  EXPECT_EQ(rect.bottom, 300);
  POINT at;
  ASSERT_TRUE(ReadItemPosition("\\\\server\\ﾌﾟﾘﾝﾀ", &at));
  EXPECT_EQ(at.x, 120);
  EXPECT_EQ(at.y, 48);
  HKEY nested;
  // The icon place is expected under Settings-server\ﾌﾟﾘﾝﾀ, a key nested two levels below the list
  // key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                          "Software\\Kelvo\\Zerapath\\QNlist\\Settings-server\\ﾌﾟﾘﾝﾀ", 0,
                          KEY_READ, &nested),
            ERROR_SUCCESS);
  RegCloseKey(nested);
  std::vector<bool> shown(5, true);
  ASSERT_TRUE(ReadBarsShown(&shown));
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, true, false}));
  std::vector<bool> fewer(4, true);
  // Twenty stored bytes against the sixteen asked for: the read fails and leaves the four flags as
  // they were.
  EXPECT_FALSE(ReadBarsShown(&fewer));  // stored for another set of bars
}

TEST_F(ListSettingsTest, ValuesOfAnotherSizeTypeOrRangeLeaveTheDefaults) {
  const int32_t twelve[3] = {1, 2, 3};
  // Three numbers (12 bytes) are too short for WindowPos's four and Width's six, so both reads are
  // refused.
  Store("WindowPos", twelve, sizeof twelve);
  Store("Width", twelve, sizeof twelve);
  // Column 9 lies outside 0 to 5, so the descending flag stored with it is dropped too.
  const int32_t sort[2] = {9, 1};
  Store("SortColumn", sort, sizeof sort);
  // 7 is outside the view range 0 to 3, so the report view stays.
  const int32_t view = 7;
  Store("ViewState", &view, sizeof view);
  const int32_t arrange = 0;
  // A REG_DWORD holding 0 is refused for its type, so automatic arrangement stays on.
  Store("AutoArrange", &arrange, sizeof arrange, REG_DWORD);
  StoredRect rect;
  EXPECT_FALSE(ReadWindowPos(&rect));
  ListViewSettings settings = ReadListViewSettings();
  EXPECT_EQ(settings.widths[0], 100);
  EXPECT_EQ(settings.sort_column, 0);
  EXPECT_FALSE(settings.descending);
  EXPECT_EQ(settings.view_mode, 1);
  EXPECT_TRUE(settings.auto_arrange);
}

}  // namespace
}  // namespace zp::qnlist
