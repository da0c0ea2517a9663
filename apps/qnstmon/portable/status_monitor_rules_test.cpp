/*
 * Checks the status monitor rules against tables of inputs and expected outputs, one test per
 * group of functions. The OnSeverity test makes its calls in sequence on one PopupState, so its
 * expectations depend on the order of the calls.
 */
#include "apps/qnstmon/portable/status_monitor_rules.h"

#include <gtest/gtest.h>

namespace zp::qnstmon {
namespace {

TEST(StatusMonitorRules, FirstReadErrorsPagesAndFirstPage) {
  EXPECT_EQ(StatusReadErrorStringId(-1801), 32874);
  EXPECT_EQ(StatusReadErrorStringId(-1062), 32876);
  EXPECT_EQ(StatusReadErrorStringId(-2), 32869);
  EXPECT_EQ(StatusReadErrorStringId(-3), 32877);
  EXPECT_TRUE(PagesForCategory(4).device_jobs);
  EXPECT_TRUE(PagesForCategory(64).device_jobs);
  EXPECT_TRUE(PagesForCategory(32).fax_title);
  EXPECT_FALSE(PagesForCategory(2).device_jobs || PagesForCategory(2).fax_title);
  EXPECT_EQ(ClampDispPage(3), 3u);
  // Both 7 and 0xFFFFFFFF are above 3, so both open the status page.
  EXPECT_EQ(ClampDispPage(7), 0u);
  EXPECT_EQ(ClampDispPage(0xFFFFFFFF), 0u);
}

TEST(StatusMonitorRules, StoredPositionsComeBackOnTheScreen) {
  struct Case {
    Rect stored;
    int left, top;
  } cases[] = {
      {{100, 50, 500, 335}, 100, 50},
      {{-30, -5, 370, 280}, 1, 1},
      {{900, 600, 1300, 885}, 624, 483},  // past the right and bottom edges of 1024 x 768
  };
  for (const Case& c : cases) {
    // In the third row, 1300 - 1024 = 276 moves left from 900 to 624 and 885 - 768 = 117 moves top
    // from 600 to 483. The second row's negative corner is raised to 1, 1.
    Rect r = ClampToScreen(c.stored, 1024, 768);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
  }
}

TEST(StatusMonitorRules, ASecondMonitorOpensACaptionAndFrameBelowTheOpenOne) {
  const Rect work = {0, 0, 1024, 740};
  const Rect first = {0, 0, 400, 285};
  struct Case {
    const char* what;
    Rect window;
    std::vector<Rect> open;
    int left, top;
  } cases[] = {
      {"no monitor open", first, {}, 0, 0},
      {"one open at the same place", first, {first}, 22, 22},
      {"one open a pixel off (a stored place)", first, {{1, 1, 401, 286}}, 23, 23},
      {"two open in cascade", first, {first, {22, 22, 422, 307}}, 44, 44},
      {"the middle one closed", first, {first, {44, 44, 444, 329}}, 22, 22},
      {"elsewhere on the screen", {500, 300, 900, 585}, {first}, 500, 300},
      {"past the bottom edge: back to the top", {0, 440, 400, 725}, {{0, 440, 400, 725}}, 0, 0},
      {"the top taken after the wrap", {0, 440, 400, 725}, {{0, 440, 400, 725}, first}, 22, 22},
  };
  for (const Case& c : cases) {
    // With a step of 22, an open corner at 1,1 is within reach, so the window goes to 23,23. With
    // the middle window closed, 22,22 lies exactly 22 from 44,44, which does not count as covered.
    const Rect r = CascadePlace(c.window, c.open, work, 22);
    EXPECT_EQ(r.left, c.left) << c.what;
    EXPECT_EQ(r.top, c.top) << c.what;
    EXPECT_EQ(r.right - r.left, c.window.right - c.window.left) << c.what;
    EXPECT_EQ(r.bottom - r.top, c.window.bottom - c.window.top) << c.what;
  }
  // Every place taken: the window stays where it was asked for.
  std::vector<Rect> all;
  // The window steps 22 at a time until its top reaches 462, where its bottom of 747 passes 740.
  // It then wraps to 0,0, climbs again, overflows a second time and gives up.
  for (int i = 0; i < 40; ++i) all.push_back({i * 22, i * 22, i * 22 + 400, i * 22 + 285});
  const Rect r = CascadePlace(first, all, work, 22);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
}

TEST(StatusMonitorRules, WindowPosAndWidthsTexts) {
  auto p = ParseWindowPos("0,1,-1,-1,-1,-1,10,20,410,305,8");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->normal.right, 410);
  EXPECT_EQ(p->topmost, 8u);
  EXPECT_EQ(FormatWindowPos(*p), "0,1,-1,-1,-1,-1,10,20,410,305,8");
  // Ten numbers make sscanf return 10, below the 11 required.
  EXPECT_FALSE(ParseWindowPos("0,1,-1,-1,-1,-1,10,20,410,305"));  // ten fields
  EXPECT_FALSE(ParseWindowPos(""));
  auto w = ParseWidths("10,20,30,40");
  ASSERT_TRUE(w);
  EXPECT_EQ(FormatWidths(*w), "10,20,30,40");
  EXPECT_FALSE(ParseWidths("10,20,30"));
}

TEST(StatusMonitorRules, JobStatesFirstMatchWins) {
  // Rows with two bits set check that the test made earlier in each function wins. 713 and 708 are
  // the fall-through marks for bits a function does not test.
  struct Case {
    uint32_t status;
    int spooler_icon, printer_icon;
  } cases[] = {
      {0x4 | 0x2, 701, 701}, {0x2, 702, 708},        {0x1 | 0x10, 700, 708},
      {0x80000000, 706, 708}, {0x40000000, 707, 708}, {0x10, 703, 708},
      {0x80, 705, 708},       {0x8, 704, 708},        {0, 713, 708},
      {0x4000000 | 0x2000000, 713, 711}, {0x2000000, 713, 709}, {0x1000000, 713, 710},
      {0x100, 713, 712},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpoolerJobState(c.status).icon_id, c.spooler_icon) << std::hex << c.status;
    EXPECT_EQ(PrinterJobState(c.status).icon_id, c.printer_icon) << std::hex << c.status;
  }
  EXPECT_EQ(SpoolerJobState(0).text_id, 0);
}

TEST(StatusMonitorRules, SizeTexts) {
  EXPECT_EQ(JobSizeText(1023), "1023 B");
  EXPECT_EQ(JobSizeText(1024), "1 KB");
  // 1536 >> 10 is 1 and 0xFFFFFFFF >> 30 is 3: remainders are dropped, not rounded.
  EXPECT_EQ(JobSizeText(1536), "1 KB");
  EXPECT_EQ(JobSizeText(5u << 20), "5 MB");
  EXPECT_EQ(JobSizeText(0xFFFFFFFFu), "3 GB");
  EXPECT_EQ(JobPagesText(3), "3 Page");
  EXPECT_TRUE(IsEmfDataType("emf"));
  EXPECT_FALSE(IsEmfDataType("RAW"));
  // "EMF2" fails when its fourth character, '2', meets the terminator of "EMF".
  EXPECT_FALSE(IsEmfDataType("EMF2"));
}

TEST(StatusMonitorRules, ShadesRunFromTopColourToBottomColour) {
  const int h = 100;
  Shade a = ShadeForIcon(500);
  EXPECT_EQ(ShadeLineColour(a, h, 0), 0xC0C0C0u);  // the line at y = h: bottom colour
  EXPECT_EQ(ShadeLineColour(a, h, h), 0x808000u);  // the line at y = 0: top colour
  // The rescaled curve is symmetric about the middle, so t is exactly 0.5 here whatever the
  // steepness.
  uint32_t middle = ShadeLineColour(a, h, h / 2);   // half way: t = 0.5
  EXPECT_EQ(middle & 0xFF, 0x60u);                  // red 192 - 96
  Shade c = ShadeForIcon(504);
  EXPECT_TRUE(c.centre_out);
  EXPECT_EQ(ShadeLineColour(c, h, 0), 0xC0C0C0u);   // silver in the middle
  EXPECT_EQ(ShadeForIcon(503).top_colour, 0x0080FFu);
  EXPECT_EQ(ShadeForIcon(600).top_colour, 0x0080FFu);
  EXPECT_EQ(ShadeLineColour(a, 1, 0), 0xC0C0C0u);   // too low for the curve
}

TEST(StatusMonitorRules, ErrorsRestoreAndTheNextCalmStatusMinimisesOnce) {
  PopupState state;
  // An error with ErrorPopup off shows the status page but leaves the window minimised.
  PopupAction a = OnSeverity(&state, 503, true, false, true, false);
  EXPECT_TRUE(a.show_status_page);
  EXPECT_FALSE(a.restore);
  // The flag set by 503 is cleared here even though nothing minimises, which is why the following
  // calm status does nothing.
  a = OnSeverity(&state, 500, false, true, true, true);  // a box is open: no minimise
  EXPECT_FALSE(a.minimise);
  a = OnSeverity(&state, 500, false, true, true, false);  // flag already cleared
  EXPECT_FALSE(a.minimise);
  a = OnSeverity(&state, 504, true, true, true, false);
  EXPECT_TRUE(a.restore);
  // After 504 sets the flag again, the first calm status minimises and clears it, so the 500 that
  // follows does not.
  a = OnSeverity(&state, 501, false, true, true, false);
  EXPECT_TRUE(a.minimise);
  a = OnSeverity(&state, 500, false, true, true, false);
  EXPECT_FALSE(a.minimise);
}

}  // namespace
}  // namespace zp::qnstmon
