/*
 * Table-driven tests of the printer list rules: each case feeds raw flag words, notices or widths
 * into one function and names the expected result. The tables double as worked examples of the
 * rules' priorities and limits.
 */
#include "apps/qnlist/portable/printer_list_rules.h"

#include <gtest/gtest.h>

#include "contracts/portable/client_records.h"

namespace zp::qnlist {
namespace {

TEST(PrinterStates, FirstMatchingFlagDecidesImageAndText) {
  // Each case gives the local image; the non-local image is checked as that value plus 6.
  struct Case {
    uint32_t flags;
    int local_image, text_id;
  } cases[] = {
      {0x1 | 0x2 | 0x80, 4, 51214},   // paused wins over everything
      {0x1000, 3, 51212},             // error
      {0x2 | 0x4000, 3, 51212},
      {0x4000, 1, 51232},             // waiting: image of warming up, its own text
      {0x8000, 1, 51210},             {0x10000 | 0x80, 1, 51210},
      {0x80, 5, 51216},               // offline
      {0x80000000u | 0x10, 2, 51224}, // warning before printing
      {0x400, 0, 51213},              {0x10, 0, 51213},
      {0x1000000, 1, 51219},          // sleeping
      {0x2000, 0, 51211},             // ready
      {0, 3, 51215},                  {0x4, 3, 51215},  // no known bit: to be checked
  };
  // On failure the flags are printed in hex, so the failing row can be found in the table.
  for (const Case& c : cases) {
    EXPECT_EQ(StateImage(c.flags, true), c.local_image) << std::hex << c.flags;
    EXPECT_EQ(StateImage(c.flags, false), c.local_image + 6) << std::hex << c.flags;
    EXPECT_EQ(StatusTextId(c.flags), c.text_id) << std::hex << c.flags;
  }
  // These ids pin the ends of both ranges: images 0 and 5 are the first and last local icons, and
  // 6 and 11 the network ones.
  EXPECT_EQ(StateIconId(0), 530);
  EXPECT_EQ(StateIconId(5), 535);
  EXPECT_EQ(StateIconId(6), 560);
  EXPECT_EQ(StateIconId(11), 565);
  EXPECT_EQ(StateIconId(10), 564);  // a paused network printer
}

TEST(JobCountColumn, ShowsTheCountAndSortsNineBeforeTen) {
  // The shown text is unpadded, while the sort key is padded so that string order is numeric
  // order; unpadded, "10" would sort before "9".
  EXPECT_EQ(JobCountText(9), "9");
  EXPECT_EQ(JobCountSortKey(9), "00009");
  EXPECT_LT(JobCountSortKey(9), JobCountSortKey(10));
}

TEST(UpdateForNotice, RebuildsUntilBuiltThenTouchesOnlyTheNamedPrinter) {
  using U = ListUpdate;
  // Each row checks one path through UpdateForNotice: the rebuild guard, the add and remove
  // switch, the missed-addition insert, or the reread list.
  struct Case {
    uint32_t message;
    bool named, listed, built;
    U expected;
  } cases[] = {
      {ZXN_STATUS_CHANGED, true, true, false, U::kRebuild},   // before the first rebuild
      {ZXN_STATUS_CHANGED, false, false, true, U::kRebuild},  // no name
      {ZXN_PRINTER_ADDED, true, false, true, U::kInsert},
      {ZXN_PRINTER_ADDED, true, true, true, U::kNothing},
      {ZXN_PRINTER_RENAMED, true, true, true, U::kDelete},
      {ZXN_PRINTER_RENAMED, true, false, true, U::kNothing},
      {ZXN_STATUS_CHANGED, true, true, true, U::kReread},
      {ZXN_JOB_DELETED, true, true, true, U::kReread},
      {ZXN_PORT_CHANGED, true, true, true, U::kReread},
      {ZXN_DRIVER_CHANGED, true, true, true, U::kNothing},
      {ZXN_JOB_CHANGED, true, true, true, U::kNothing},
      {ZXN_DEVJOB_ADDED, true, true, true, U::kNothing},
      // The monitoring of the printer ended (the manager stops): its row goes.
      {ZXN_CLOSE, true, true, true, U::kDelete},
      {ZXN_CLOSE, true, false, true, U::kNothing},
      // A notice about a printer without a row: the list is registered for it, so it missed
      // the printer's addition (added by a rescan while the list's registration waited).
      {ZXN_STATUS_CHANGED, true, false, true, U::kInsert},
      {ZXN_OPTIONS_CHANGED, true, false, true, U::kInsert},
      {ZXN_DEVJOB_ADDED, true, false, true, U::kInsert},
  };
  // A failure prints the notice in hex along with the named and listed flags that chose the path.
  for (const Case& c : cases)
    EXPECT_EQ(UpdateForNotice(c.message, c.named, c.listed, c.built), c.expected)
        << std::hex << c.message << " named " << c.named << " listed " << c.listed;
}

TEST(ItemChanged, ComparesTheShownFieldsOnly) {
  // The fields are, in declaration order, server, port, options, status flags and job count.
  const ListedFields base = {"\\\\srv", "LPT1:", "A4", 0x2000, 1};
  EXPECT_FALSE(ItemChanged(base, base));
  // Each change below starts again from base, so exactly one field differs.
  ListedFields other = base;
  other.port = "LPT2:";
  EXPECT_TRUE(ItemChanged(base, other));
  other = base;
  other.job_count = 2;
  EXPECT_TRUE(ItemChanged(base, other));
  other = base;
  // An emptied options string counts as a change like any other difference.
  other.options = "";
  EXPECT_TRUE(ItemChanged(base, other));
}

TEST(PrinterCommands, SkipWhatIsAlreadySoAndNameEachRefusal) {
  using C = PrinterCommand;
  // Pause is skipped when the paused bit is already set alongside other flags, and resume applies
  // only when that bit is set; purge applies whatever the flags are.
  EXPECT_FALSE(CommandApplies(C::kPause, 0x1 | 0x2000));
  EXPECT_TRUE(CommandApplies(C::kPause, 0x2000));
  EXPECT_TRUE(CommandApplies(C::kResume, 0x1));
  EXPECT_FALSE(CommandApplies(C::kResume, 0x2000));
  EXPECT_TRUE(CommandApplies(C::kPurge, 0x1));
  EXPECT_TRUE(CommandApplies(C::kPurge, 0));
  struct Case {
    int result;
    C command;
    int text_id;
  } cases[] = {
      {-1801, C::kPause, 32126}, {-10001, C::kPurge, 32123}, {-14, C::kResume, 32127},
      {-1151, C::kPause, 32125}, {-5, C::kPause, 32119},     {-5, C::kResume, 32120},
      {-5, C::kPurge, 32121},    {-2, C::kPause, 32122},     {-87, C::kPurge, 32118},
  };
  // -5 is the only result whose text depends on the command; -87 has no row and gets the default
  // text.
  for (const Case& c : cases)
    EXPECT_EQ(SetPrinterErrorTextId(c.result, c.command), c.text_id) << c.result;
}

TEST(FitToScreen, RaisesTheTopLeftCornerAndShiftsBackWhatReachesPastTheEdges) {
  struct Case {
    StoredRect stored, expected;
  } cases[] = {
      {{100, 50, 500, 400}, {100, 50, 500, 400}},
      {{-20, 0, 300, 200}, {1, 1, 300, 200}},         // negative left comes back at x = 1
      {{900, 100, 1200, 300}, {724, 100, 1024, 300}},  // shifted by the excess, same size
      {{10, 700, 210, 800}, {10, 668, 210, 768}},
  };
  for (const Case& c : cases) {
    // Every case uses a 1024 by 768 screen.
    StoredRect fitted = FitToScreen(c.stored, 1024, 768);
    EXPECT_EQ(fitted.left, c.expected.left);
    EXPECT_EQ(fitted.top, c.expected.top);
    EXPECT_EQ(fitted.right, c.expected.right);
    EXPECT_EQ(fitted.bottom, c.expected.bottom);
  }
}

TEST(PrinterSettingsKey, DropsTheLeadingBackslashesOnly) {
  EXPECT_EQ(PrinterSettingsKey("LBP-T10"), "Settings-LBP-T10");
  EXPECT_EQ(PrinterSettingsKey("\\\\server\\printer"), "Settings-server\\printer");
  // A name of only backslashes gives the bare prefix.
  EXPECT_EQ(PrinterSettingsKey("\\\\"), "Settings-");
}

TEST(FittedColumnWidth, GrowsToTheWidestTextNarrowsAnEmptyColumnAndKeepsWhatFits) {
  // Each width follows from title plus title extra, text plus cell extra, the current width and
  // the limit. For example, the first case gives 240 + 28 = 268, above the title's 52 and the
  // current 100, and under the limit of 580.
  struct Case {
    const char* what;
    ColumnTexts texts;
    int32_t current, limit, width;
  } cases[] = {
      {"a cut name grows to the name", {40, 240, 28, 12}, 100, 580, 268},
      {"an empty column shrinks to its title", {24, 0, 12, 12}, 100, 580, 36},
      {"an empty column grows to its title", {60, 0, 12, 12}, 20, 580, 72},
      {"a text that fits keeps the width", {40, 50, 12, 12}, 100, 580, 100},
      {"a title wider than the texts", {90, 30, 12, 12}, 50, 580, 102},
      {"a name wider than the list stops at its edge", {40, 900, 28, 12}, 100, 580, 580},
      {"a column already past the list is not narrowed", {40, 900, 28, 12}, 700, 580, 700},
      {"no limit while the list has no size", {40, 900, 28, 12}, 100, 0, 928},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FittedColumnWidth(c.texts, c.current, c.limit), c.width) << c.what;
}

TEST(ColumnWidthLimit, TheRoomFromTheColumnsLeftEdgeToTheListsRightEdge) {
  // The six columns total 710; the limit for column 5 subtracts the 610 before it.
  const std::vector<int32_t> widths = {270, 40, 100, 100, 100, 100};
  struct Case {
    const char* what;
    size_t column;
    int32_t list_width, limit;
  } cases[] = {
      {"the first column: the list's width", 0, 756, 756},
      {"the last column: what the columns before it leave", 5, 756, 146},
      {"a middle column: the columns after it do not count", 2, 756, 446},
      {"no room left: the column keeps its width", 5, 600, 1},
      {"exactly no room", 5, 610, 1},
      {"no limit while the list has no width", 5, 0, 0},
      {"nor for the first column", 0, 0, 0},
  };
  // Column 2 subtracts only the 310 of columns 0 and 1, giving 756 - 310 = 446.
  for (const Case& c : cases)
    EXPECT_EQ(ColumnWidthLimit(widths, c.column, c.list_width), c.limit) << c.what;
  // With the limit, fitting stops at the list's edge and never narrows a column.
  EXPECT_EQ(FittedColumnWidth({48, 480, 12, 12}, 100, ColumnWidthLimit(widths, 5, 756)), 146);
  // With a list width of 600 the limit is 1, below the current 100, so the column stays at 100
  // instead of growing to 492.
  EXPECT_EQ(FittedColumnWidth({48, 480, 12, 12}, 100, ColumnWidthLimit(widths, 5, 600)), 100);
}

TEST(RefreshAndDefaultPrinter, NineSecondsAndTheNameBeforeTheFirstComma) {
  // Exactly 9 seconds after the rebuild at 100 is still refused.
  EXPECT_FALSE(RefreshAllowed(100, 109));
  EXPECT_TRUE(RefreshAllowed(100, 110));
  // 表 in code page 932 ends with the byte of '\\'; a comma is never a trail byte.
  EXPECT_EQ(DefaultPrinterName("\x95\x5C\x5C\x5C,driver,LPT1:"), "\x95\x5C\x5C\x5C");
  // Without a comma, the whole text is the name.
  EXPECT_EQ(DefaultPrinterName("solo"), "solo");
}

}  // namespace
}  // namespace zp::qnlist
