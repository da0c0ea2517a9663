// QNlist.exe as a user sees it on the test bed's screen, beside the scripted client API
// library of the status monitor's tests (apps/qnstmon/tests/scripted_zp2api.cpp), which
// lists the printers the test names. The list is driven by its view commands and the
// manager's notices from this process and read back from its pixels and column widths; a
// screenshot of every view goes to screenshots/ in the build tree.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <shlwapi.h>

#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/win32/window_test_fixture.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::ProgramPath;
using test::WaitUntil;

constexpr char kTitle[] = "Zerapath Vistrel";
constexpr char kListKey[] = "Software\\Kelvo\\Zerapath\\QNlist";
constexpr int kListId = 0xE900;
constexpr UINT kPrinterAdded = 0x1402;
constexpr UINT kPrinterChanged = 0x1407;
constexpr char kLongName[] = "Demo Network Printer on the second floor";
const char* const kPrinters[] = {"Demo XKD Printer", kLongName, "Demo SNMP Printer"};

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// Where the pixels of two captures of one rectangle differ: how many, and their bounds.
struct Difference {
  size_t count = 0;
  RECT bounds = {};
};

Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
  Difference d;
  d.bounds = {width, 1 << 30, -1, -1};
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    ++d.count;
    d.bounds = {std::min<LONG>(d.bounds.left, x), std::min<LONG>(d.bounds.top, y),
                std::max<LONG>(d.bounds.right, x + 1), std::max<LONG>(d.bounds.bottom, y + 1)};
  }
  return d;
}

class PrinterListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("ZP_UITEST", "1");
    SHDeleteKeyA(HKEY_CURRENT_USER, kListKey);
    names_.assign(std::begin(kPrinters), std::end(kPrinters));
    WriteScript();
    // The pointer stays off the list, so that no tool tip or hot item comes up in a capture.
    SetCursorPos(1020, 760);
  }

  void TearDown() override {
    if (list_.Started()) {
      EXPECT_EQ(test::CloseProgramWindow(&list_, frame_, test::kHungMs), 0);
    }
    SetEnvironmentVariableA("ZP_UITEST", nullptr);
    SHDeleteKeyA(HKEY_CURRENT_USER, kListKey);
  }

  // Every printer ready, on a network port, with no server text.
  void WriteScript() {
    script_.Set("list", "names", Join(names_));
    script_.Set("printer", "name", names_[0]);
    script_.Set("printer", "server", server_);
    script_.Set("printer", "port", "127.0.0.2:dqtp");
    script_.Set("printer", "status_flags", "0x2000");
  }

  // Starts the list at (10, 10), 600 x 360 (away from the screen's middle, where the pointer
  // of a fresh screen is), or where and as large as it opens on its first start, and waits
  // until it lists every printer.
  ::testing::AssertionResult Start(bool move = true) {
    frame_ = test::StartProgramWindow(&list_, "stmon_fixture\\QNlist.exe", "", kTitle);
    view_ = frame_ ? test::FindDescendant(frame_, kListId) : nullptr;
    if (!view_) return test::Seen(false) << "the list's window did not come";
    if (move) MoveWindow(frame_, 10, 10, 600, 360, TRUE);
    SetForegroundWindow(frame_);
    return WaitRows(static_cast<int>(names_.size()));
  }

  // Waits until the list shows rows rows.
  ::testing::AssertionResult WaitRows(int rows) {
    return WaitUntil(
        [&] {
          const int count = test::ListViewCount(view_);
          return test::Seen(count == rows) << "the list shows " << count << " rows";
        },
        test::kHungMs);
  }

  void Command(int command) { test::SendCommand(frame_, command); }

  // The list's pixels once it has drawn what it had to: unchanged over half a second (Wine
  // hands a window's drawing to the screen a while after it was made).
  std::vector<uint32_t> SettledPixels(RECT* area) {
    test::Settle(frame_);
    GetWindowRect(view_, area);
    std::vector<uint32_t> last = test::ScreenPixels(*area);
    int unchanged = 0;
    WaitUntil([&] {
      std::vector<uint32_t> now = test::ScreenPixels(*area);
      unchanged = now == last ? unchanged + 1 : 0;
      last = std::move(now);
      return unchanged >= 5;
    }, test::kHungMs, 100);
    return last;
  }

  // Compares the list as the view switch left it with the same list drawn again from
  // scratch, itself and its header, and keeps a screenshot of each.
  void ExpectDrawnAsFromScratch(const std::string& view) {
    RECT area = {};
    const std::vector<uint32_t> switched = SettledPixels(&area);
    ASSERT_FALSE(switched.empty()) << "the screen cannot be read";
    test::SaveScreenshot("screenshots", "qnlist_view_" + view);
    // A picture of the redrawing is kept only when it differs.
    DeleteFileA(ProgramPath("..\\screenshots\\qnlist_view_" + view + "_redrawn.png").c_str());
    RedrawWindow(view_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT again = {};
    const std::vector<uint32_t> redrawn = SettledPixels(&again);
    ASSERT_TRUE(EqualRect(&area, &again)) << "the list moved while it was drawn again";
    const Difference d = Compare(switched, redrawn, area.right - area.left);
    if (d.count) test::SaveScreenshot("screenshots", "qnlist_view_" + view + "_redrawn");
    EXPECT_EQ(d.count, 0u) << "the " << view << " view differs from its redrawing in "
                           << d.count << " pixels within (" << d.bounds.left << ","
                           << d.bounds.top << ")-(" << d.bounds.right << "," << d.bounds.bottom
                           << ") of the list";
  }

  int ColumnWidth(int column) {
    return static_cast<int>(SendMessageA(view_, LVM_GETCOLUMNWIDTH, column, 0));
  }

  test::ClientApiScript script_{"list_script.ini", nullptr};
  std::vector<std::string> names_;
  std::string server_;
  test::ChildProcess list_;
  HWND frame_ = nullptr;
  HWND view_ = nullptr;
};

// Every view, reached from the one before, looks as the same view drawn from scratch: no
// column texts left over in the icon views, the header and every row back in details.
TEST_F(PrinterListViewTest, EveryViewIsDrawnAsItWouldBeFromScratch) {
  ASSERT_TRUE(Start()) << list_.Output();
  ExpectDrawnAsFromScratch("details_first");
  const struct {
    int command;
    const char* name;
  } views[] = {{32000, "large_icons"}, {32002, "small_icons"}, {32003, "list"},
               {32001, "details"},     {32003, "list_from_details"}, {32000, "large_icons_from_list"},
               {32001, "details_from_large_icons"}};
  for (const auto& view : views) {
    SCOPED_TRACE(view.name);
    Command(view.command);
    ExpectDrawnAsFromScratch(view.name);
  }
}

// In details the name column shows the longest name whole and the empty server column is
// narrow, at the start and again when a printer with a longer name comes; a longer text
// that comes with a printer's change widens its column.
TEST_F(PrinterListViewTest, ColumnsFitTheirTexts) {
  ASSERT_TRUE(Start()) << list_.Output();
  const int icon = GetSystemMetrics(SM_CXSMICON);
  auto expect_fits = [&](const std::string& longest) {
    const int name = test::ListViewStringWidth(view_, longest);
    ASSERT_GT(name, 0);
    // The row's icon, the name and the label's margins on both sides.
    EXPECT_GE(ColumnWidth(0), icon + name + 8) << longest;
    // The server column has nothing to show but its title.
    const int title = test::ListViewStringWidth(view_, "ｻｰﾊﾞ");
    EXPECT_LT(ColumnWidth(1), title + 24);
    EXPECT_GE(ColumnWidth(1), title);
  };
  expect_fits(kLongName);
  test::SaveScreenshot("screenshots", "qnlist_columns_fitted");

  const std::string longer = std::string(kLongName) + " by the window";
  names_.push_back(longer);
  WriteScript();
  PostMessageA(view_, kPrinterAdded, GlobalAddAtomA(longer.c_str()) + 0x10000, 0);
  ASSERT_TRUE(WaitRows(4));
  test::Settle(frame_);
  expect_fits(longer);
  test::SaveScreenshot("screenshots", "qnlist_columns_fitted_added");

  // A text that comes with a printer's change (here the server's) widens its column too.
  server_ = "\\\\PRINTSERVER-OF-THE-SECOND-FLOOR";
  WriteScript();
  PostMessageA(view_, kPrinterChanged, GlobalAddAtomA(names_[0].c_str()) + 0x10000, 0);
  EXPECT_TRUE(WaitUntil(
      [&] { return ColumnWidth(1) >= test::ListViewStringWidth(view_, server_) + 8; }))
      << ColumnWidth(1);
  server_.clear();
  WriteScript();

  // A name longer than the window is shown as far as the window goes.
  const std::string too_long = std::string(150, 'W');
  names_.push_back(too_long);
  WriteScript();
  PostMessageA(view_, kPrinterAdded, GlobalAddAtomA(too_long.c_str()) + 0x10000, 0);
  ASSERT_TRUE(WaitRows(5));
  test::Settle(frame_);
  RECT client = {};
  GetClientRect(view_, &client);
  EXPECT_LE(ColumnWidth(0), client.right);
  EXPECT_GE(ColumnWidth(0), icon + test::ListViewStringWidth(view_, longer) + 8);
}

// On its first start, at the window's default size, the list shows its report whole: the
// options texts, the longest column, end within the window, without a horizontal scroll bar.
TEST_F(PrinterListViewTest, OnTheFirstStartTheColumnsEndWithinTheWindow) {
  script_.Set("printer", "options",
              "ﾒｰﾙﾎﾞｯｸｽ有り / 両面ﾕﾆｯﾄ装着 / ｽﾃｲﾌﾟﾙｽﾀｯｶ装着 / ｵﾌﾟｼｮﾝｶｾｯﾄ (ｶｾｯﾄ1:A4, ｶｾｯﾄ2:B4)");
  ASSERT_TRUE(Start(false)) << list_.Output();
  test::Settle(frame_);
  test::SaveScreenshot("screenshots", "qnlist_first_start");
  RECT client = {};
  GetClientRect(view_, &client);
  int right = 0;
  for (int column = 0; column < 6; ++column) right += ColumnWidth(column);
  EXPECT_LE(right, client.right);
  EXPECT_EQ(GetWindowLongA(view_, GWL_STYLE) & WS_HSCROLL, 0);
  // The options column takes what the others leave, at least its title's width.
  EXPECT_GT(ColumnWidth(5), test::ListViewStringWidth(view_, "構成情報"));
}

}  // namespace
}  // namespace zp
