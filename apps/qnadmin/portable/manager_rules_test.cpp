#include "apps/qnadmin/portable/manager_rules.h"

#include <gtest/gtest.h>

namespace zp::qnadmin {
namespace {

std::vector<int> BreakIndexes(int32_t count, int32_t item_height, int32_t available) {
  std::vector<bool> breaks = MenuColumnBreaks(count, item_height, available);
  std::vector<int> indexes;
  for (size_t i = 0; i < breaks.size(); ++i)
    if (breaks[i]) indexes.push_back(static_cast<int>(i));
  return indexes;
}

TEST(ManagerRulesTest, PrinterMenuBreaksIntoColumnsWhenTheItemsOutgrowTheHeight) {
  struct Case {
    int32_t count, item_height, available;
    std::vector<int> breaks;
  } cases[] = {
      {0, 19, 748, {}},
      {1, 19, 748, {}},
      // 748 / 19 = 39.4: index 40 is the first whose offset (760) exceeds the height; the
      // next column counts from index 41, so 41 + 40 = 81 breaks next.
      {100, 19, 748, {40, 81}},
      // An offset equal to the height does not break yet.
      {5, 10, 20, {3}},
      {5, 10, 0, {1, 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BreakIndexes(c.count, c.item_height, c.available), c.breaks)
        << c.count << " items of " << c.item_height << " in " << c.available;
}

TEST(ManagerRulesTest, TrayMenuOpensTowardsTheScreensInside) {
  struct Case {
    ScreenRect area;
    int32_t available;
    MenuAnchor anchor;
  } cases[] = {
      // A taskbar along the bottom, the area at the right: the menu above it, right-aligned.
      {{900, 740, 1024, 768}, 740, {1024, 740, true, true}},
      // Along the top: below it; the screen height minus the area's bottom is available.
      {{900, 0, 1024, 28}, 740, {1024, 28, true, false}},
      // Along the left edge, at the bottom: left-aligned above it.
      {{0, 700, 60, 768}, 700, {0, 700, false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AvailableMenuHeight(768, c.area), c.available);
    MenuAnchor anchor = AnchorMenu(1024, 768, c.area);
    EXPECT_EQ(anchor.x, c.anchor.x);
    EXPECT_EQ(anchor.y, c.anchor.y);
    EXPECT_EQ(anchor.align_right, c.anchor.align_right);
    EXPECT_EQ(anchor.align_bottom, c.anchor.align_bottom);
  }
}

TEST(ManagerRulesTest, SettingsAreResetOnlyWhenOlderThanTheInstallation) {
  using S = std::optional<std::string>;
  struct Case {
    S last, install;
    bool reset;
  } cases[] = {
      {S("20261201120000"), S("20261214090000"), true},
      {S("20261214090000"), S("20261214090000"), false},
      {S("20261215000000"), S("20261214090000"), false},
      {std::nullopt, S("20261214090000"), false},
      {S("20261201120000"), std::nullopt, false},
      {S("202612011200000"), S("20261214090000"), false},  // longer than 14 characters
      {S("2026"), S("20261214090000"), true},              // a shorter prefix is earlier
      {S("2026121409000A"), S("2026121409000b"), true},    // letter case ignored
  };
  for (const Case& c : cases)
    EXPECT_EQ(SettingsOlderThanInstall(c.last, c.install), c.reset)
        << c.last.value_or("-") << " / " << c.install.value_or("-");
  EXPECT_EQ(FormatUpdateStamp(2026, 1, 2, 3, 4, 5), "20260102030405");
}

}  // namespace
}  // namespace zp::qnadmin
