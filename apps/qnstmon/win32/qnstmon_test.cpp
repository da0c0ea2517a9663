// QNstmon.exe as a user sees it, on the test bed's screen: started with a printer's name
// beside a scripted client API library (apps/qnstmon/tests/scripted_zp2api.cpp), driven by
// the manager's notices and by clicks from this separate process, read back through its
// controls and its test-only state dump, photographed page by page.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "base/win32/registry_values.h"
#include "contracts/portable/client_records.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/win32/window_test_fixture.h"
#include "tests/support/portable/seen.h"

namespace {

using zp::test::ChildProcess;
using zp::test::FindDescendant;
using zp::test::ProgramPath;
using zp::test::TextOf;

constexpr char kPrinter[] = "ｽﾃｰﾀｽ Laser 1";
constexpr char kTitle[] = "Zerapath (ｽﾃｰﾀｽ Laser 1)";
constexpr char kPrinterKey[] = "Software\\Kelvo\\Zerapath\\QNstmon\\ｽﾃｰﾀｽ Laser 1";

std::string StoredText(const char* name) {
  char text[128] = "";
  DWORD type = 0, size = sizeof text - 1;
  if (zp::ReadRegistryValue(HKEY_CURRENT_USER, kPrinterKey, name, &type, text, &size) != 0)
    return "";
  return text;
}

class StatusMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("ZP_UITEST", "1");
    RegDeleteKeyA(HKEY_CURRENT_USER, kPrinterKey);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Kelvo\\Zerapath\\QNstmon");
    Set("printer", "name", kPrinter);
    Set("printer", "server", "SRV1");
    Set("printer", "port", "LPT1:");
    Set("printer", "ports", "LPT10:,LPT1:,COM1:");
    Set("printer", "category", "4");
    Set("printer", "error_switch", "1");
    Set("printer", "error_count", "3");
    Set("message", "bitmap", "401");
    Set("message", "icon", "500");
    Set("message", "title", "印刷できます");
    Set("message", "message", "ﾌﾟﾘﾝﾀは待機中です。|用紙: A4");
    Set("jobs", "count", "2");
    Set("jobs", "job1", "7,2,0x10,2048,1,RAW,tanaka,報告書.txt");
    Set("jobs", "job2", "5,1,0x1,3000,3,EMF,suzuki,見積書のとても長い名前の文書ファイル.doc");
    Set("devjobs", "count", "1");
    Set("devjobs", "job1", "42,1,0x2000000,1024,0,PCL,sato,図面.plt");
  }

  void TearDown() override {
    if (monitor_.Started())
      zp::test::CloseProgramWindow(&monitor_, FindWindowA(nullptr, kTitle), zp::test::kHungMs);
    SetEnvironmentVariableA("ZP_UITEST", nullptr);
  }

  void Set(const char* section, const char* key, const char* value) {
    script_.Set(section, key, value);
  }

  HWND Start(const char* folder = "stmon_fixture") {
    return zp::test::StartProgramWindow(&monitor_, std::string(folder) + "\\QNstmon.exe",
                                        kPrinter, kTitle);
  }

  // A notice of the manager engine: the printer's name as a global atom + 0x10000.
  void PostNotice(HWND frame, UINT notice, LPARAM detail = 0) {
    ATOM atom = GlobalAddAtomA(kPrinter);
    PostMessageA(frame, notice, atom + zp::kZxAtomMark, detail);
  }

  // Waits until the text of the frame's control control_id is text; a failure that says the
  // text shown when it hung.
  ::testing::AssertionResult Shows(HWND frame, int control_id, const std::string& text) {
    return zp::test::WaitUntil([&] {
      const std::string shown = TextOf(FindDescendant(frame, control_id));
      return zp::test::Seen(shown == text)
             << "control " << control_id << " shows \"" << shown << "\"";
    });
  }

  std::string Log() { return script_.Log(); }

  // Control control_id of the page that is shown.
  HWND OnVisiblePage(HWND frame, int control_id) {
    return zp::test::ControlOnShownPage(FindDescendant(frame, 1), control_id);
  }

  void ClickTab(HWND frame, int index) {
    ASSERT_TRUE(zp::test::ClickSheetTab(FindDescendant(frame, 1), index));
  }

  HWND AnswerMessageBox(const char* expected_text, int button) {
    std::string text;
    HWND box = zp::test::AnswerMessageBox(monitor_.ProcessId(), "Zerapath ｽﾃｰﾀｽﾓﾆﾀ", button, &text);
    if (box) {
      EXPECT_EQ(text, expected_text);
    }
    return box;
  }

  zp::test::ClientApiScript script_{"script.ini", "calls.log"};
  ChildProcess monitor_;
};

// The width of a text in the status page's font (9 points of the same face), in pixels.
int WidthInThePagesFont(const char* text) {
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontA(-MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0,
                           0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "ＭＳ Ｐゴシック");
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size = {};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

TEST_F(StatusMonitorTest, OpensWithThePrintersStatusAndFollowsStatusNotices) {
  HWND frame = Start();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(zp::test::WaitUntil([&] {
    const std::string log = Log();
    return zp::test::Seen(log.find(std::string("RequestNotify ") + kPrinter) != std::string::npos)
           << "no notices asked for: " << log;
  }));
  // Before the first status notice the page reads the start state.
  EXPECT_EQ(TextOf(FindDescendant(frame, 1009)), "ｽﾃｰﾀｽ取得中．．．");
  EXPECT_EQ(TextOf(FindDescendant(frame, 1016)), "LPT1:");
  EXPECT_EQ(TextOf(FindDescendant(frame, 1017)), "SRV1");
  std::string dump = zp::test::RequestStateDump(frame);
  EXPECT_NE(dump.find("active=0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("topmost=1"), std::string::npos) << dump;  // no stored position
  EXPECT_NE(dump.find("32771|一番手前に表示(&H)|checked"), std::string::npos) << dump;

  PostNotice(frame, zp::ZXN_STATUS_CHANGED);
  EXPECT_TRUE(Shows(frame, 1009, "印刷できます"));
  EXPECT_EQ(TextOf(FindDescendant(frame, 1001)), "ﾌﾟﾘﾝﾀは待機中です。\r\n用紙: A4");
  EXPECT_EQ(TextOf(FindDescendant(frame, 1010)), "3 ");
  EXPECT_TRUE(IsWindowEnabled(FindDescendant(frame, 1010)))
      << "the error count is grayed with 3 errors";

  // Shade A behind the picture: teal at the top, silver at the bottom (once drawn).
  RECT picture;
  GetWindowRect(FindDescendant(frame, 1003), &picture);
  COLORREF top = 0, bottom = 0;
  zp::test::WaitUntil([&] {
    top = zp::test::ScreenPixel(picture.left + 1, picture.top + 1);
    bottom = zp::test::ScreenPixel(picture.left + 1, picture.bottom - 2);
    return GetGValue(top) <= 140 && GetRValue(top) <= 20 && GetRValue(bottom) >= 180;
  });
  EXPECT_LE(GetGValue(top), 140);
  EXPECT_LE(GetRValue(top), 20);
  EXPECT_GE(GetRValue(bottom), 180);
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstmon_status_page").empty());

  // A service call: shade C, the error count cleared, the window restored from its icon.
  ShowWindow(frame, SW_MINIMIZE);
  ASSERT_TRUE(zp::test::WaitUntil([&] { return IsIconic(frame) != FALSE; }))
      << "the monitor did not minimize";
  Set("message", "icon", "504");
  Set("message", "title", "ｻｰﾋﾞｽｺｰﾙ");
  Set("printer", "error_count", "0");
  PostNotice(frame, zp::ZXN_STATUS_CHANGED);
  EXPECT_TRUE(Shows(frame, 1009, "ｻｰﾋﾞｽｺｰﾙ"));
  EXPECT_TRUE(zp::test::WaitUntil([&] { return !IsIconic(frame); }))
      << "the service call did not restore the window from its icon";
  EXPECT_EQ(TextOf(FindDescendant(frame, 1010)), "");
  EXPECT_FALSE(IsWindowEnabled(FindDescendant(frame, 1010)))
      << "the error count is enabled with none";
  GetWindowRect(FindDescendant(frame, 1003), &picture);
  COLORREF middle = 0, edge = 0;
  zp::test::WaitUntil([&] {
    middle = zp::test::ScreenPixel(picture.left + 1, (picture.top + picture.bottom) / 2);
    edge = zp::test::ScreenPixel(picture.left + 1, picture.top + 1);
    return GetGValue(middle) >= 170 && GetGValue(edge) <= 120;
  });
  EXPECT_GE(GetGValue(middle), 170);  // silver in the middle
  EXPECT_LE(GetGValue(edge), 120);    // reddish toward the edge
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstmon_status_service_call").empty());

  // A notice for another printer is dropped: once the command posted after it has been
  // handled, the page still shows its own printer's status.
  Set("message", "title", "other");
  ATOM other = GlobalAddAtomA("Another printer");
  PostMessageA(frame, zp::ZXN_STATUS_CHANGED, other + zp::kZxAtomMark, 0);
  PostMessageA(frame, WM_COMMAND, 32771, 0);  // "一番手前に表示(&H)" toggles
  EXPECT_TRUE(zp::test::WaitUntil([&] {
    return (dump = zp::test::RequestStateDump(frame)).find("topmost=0") != std::string::npos;
  })) << dump;
  EXPECT_EQ(TextOf(FindDescendant(frame, 1009)), "ｻｰﾋﾞｽｺｰﾙ");
  EXPECT_NE(dump.find("32771|一番手前に表示(&H)|\n"), std::string::npos) << dump;
}

// The message while the agent cannot be reached: points, each continued on lines indented by
// three blanks, broken where the text breaks them. The box beside the picture is as wide as
// the page leaves it: the first point's first line fits whole, and every line that fits is
// shown on one line; a longer one wraps.
TEST_F(StatusMonitorTest, TheMessagesLinesThatFitTheBoxAreShownWhole) {
  const char* lines[] = {"■電源ｺｰﾄﾞが接続されているか､", "   電源が入っているか確認してください｡",
                         "■ﾌﾟﾘﾝﾀがｵﾝﾗｲﾝになっているか確認", "   してください｡",
                         "■他のｿﾌﾄｳｪｱが通信中でないか確認", "   してください｡",
                         "■Zerapathのｻｰﾋﾞｽが開始されて", "   いるか確認してください｡"};
  std::string script, shown;
  for (const char* line : lines) {
    script += (script.empty() ? "" : "|") + std::string(line);
    shown += (shown.empty() ? "" : "\r\n") + std::string(line);
  }
  Set("message", "icon", "503");
  Set("message", "title", "ｽﾃｰﾀｽを取得できませんでした");
  Set("message", "message", script.c_str());
  HWND frame = Start();
  ASSERT_NE(frame, nullptr);
  PostNotice(frame, zp::ZXN_STATUS_CHANGED);
  ASSERT_TRUE(Shows(frame, 1001, shown));
  HWND message = FindDescendant(frame, 1001);
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstmon_status_no_answer").empty());

  // The lines' widths in the page's font, and the width the box lays its text out in.
  RECT format = {};
  SendMessageA(message, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const int box = format.right - format.left;
  size_t first = 0;  // the line's first character; the control counts UTF-16 units
  for (size_t i = 0; i < std::size(lines); ++i) {
    const int width = WidthInThePagesFont(lines[i]);
    const size_t length = MultiByteToWideChar(CP_ACP, 0, lines[i], -1, nullptr, 0) - 1;
    if (i == 0) {
      EXPECT_GE(box, width) << "the box is narrower than the first line";
    }
    if (width < box) {
      EXPECT_EQ(SendMessageA(message, EM_LINEFROMCHAR, first, 0),
                SendMessageA(message, EM_LINEFROMCHAR, first + length - 1, 0))
          << "line " << i << " is " << width << " pixels wide, the box " << box;
    }
    first += length + 2;
  }
}

// A network port's name (the longest address and the protocol) is shown whole on the status
// page, in a place of its own: no other control of the page stands where it is drawn.
TEST_F(StatusMonitorTest, ANetworkPortsNameIsShownWholeInAPlaceOfItsOwn) {
  const char kPort[] = "255.255.255.255:dqtp";
  Set("printer", "port", kPort);
  HWND frame = Start();
  ASSERT_NE(frame, nullptr);
  PostNotice(frame, zp::ZXN_STATUS_CHANGED);
  ASSERT_TRUE(Shows(frame, 1016, kPort));
  HWND port = FindDescendant(frame, 1016);
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstmon_status_network_port").empty());

  RECT client = {};
  GetClientRect(port, &client);
  EXPECT_GE(client.right, WidthInThePagesFont(kPort)) << "the port's name is cut";

  struct Overlap {
    HWND port;
    RECT place;
    std::string others;
  } overlap = {port, {}, ""};
  GetWindowRect(port, &overlap.place);
  EnumChildWindows(
      GetParent(port),
      [](HWND control, LPARAM context) -> BOOL {
        auto* o = reinterpret_cast<Overlap*>(context);
        RECT place = {}, common = {};
        if (control == o->port || !IsWindowVisible(control) || !GetWindowRect(control, &place))
          return TRUE;
        if (IntersectRect(&common, &o->place, &place))
          o->others += " " + std::to_string(GetDlgCtrlID(control)) + " \"" + TextOf(control) + "\"";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&overlap));
  EXPECT_EQ(overlap.others, "") << "controls where the port's name is drawn";
}

TEST_F(StatusMonitorTest, JobPagesListTheJobsAndCancelAsksFirst) {
  HWND frame = Start();
  ASSERT_NE(frame, nullptr);
  ClickTab(frame, 1);
  HWND list = OnVisiblePage(frame, 1002);
  ASSERT_EQ(zp::test::ListViewCount(list), 2);
  // Sorted by queue position: job 5 (position 1) first.
  EXPECT_EQ(zp::test::ListViewText(list, 0, 0), "見積書のとても長い名前の文書ファイル.doc");
  EXPECT_EQ(zp::test::ListViewText(list, 0, 1), "停止中");
  EXPECT_EQ(zp::test::ListViewText(list, 0, 3), "3 Page");
  EXPECT_EQ(zp::test::ListViewText(list, 1, 1), "送信中");
  EXPECT_EQ(zp::test::ListViewText(list, 1, 3), "2 KB");
  std::string dump = zp::test::RequestStateDump(frame);
  EXPECT_NE(dump.find("0|ｼﾞｮﾌﾞ(&J)|grayed popup"), std::string::npos) << dump;

  zp::test::SelectListViewItem(list, 0);
  EXPECT_TRUE(zp::test::WaitUntil(
      [&] { return TextOf(OnVisiblePage(frame, 1006)) == "見積書のとても長い名前の文書ファ..."; }))
      << TextOf(OnVisiblePage(frame, 1006));
  EXPECT_EQ(TextOf(OnVisiblePage(frame, 1007)), "suzuki");
  dump = zp::test::RequestStateDump(frame);
  EXPECT_NE(dump.find("32777|再開(&R)"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("32776|"), std::string::npos) << dump;
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstmon_spooler_jobs").empty());

  // Cancel asks; No changes nothing, Yes cancels through the client API: the one cancel
  // logged, once the second question's has come, is the Yes.
  PostMessageA(frame, WM_COMMAND, 32778, 0);
  ASSERT_NE(AnswerMessageBox("見積書のとても長い名前の文書ファイル.docの印刷を中止しますか？", IDNO),
            nullptr);
  PostMessageA(frame, WM_COMMAND, 32778, 0);
  ASSERT_NE(AnswerMessageBox("見積書のとても長い名前の文書ファイル.docの印刷を中止しますか？", IDYES),
            nullptr);
  const std::string cancel = std::string("SetJob ") + kPrinter + " 5 0 3";
  EXPECT_TRUE(zp::test::WaitUntil([&] { return Log().find(cancel) != std::string::npos; }))
      << Log();
  EXPECT_EQ(Log().find("SetJob"), Log().rfind("SetJob")) << Log();

  // The manager's job notice reloads the list.
  Set("jobs", "count", "1");
  PostNotice(frame, zp::ZXN_JOB_DELETED);
  ASSERT_TRUE(zp::test::WaitUntil(
      [&] {
        const int rows = zp::test::ListViewCount(list);
        return zp::test::Seen(rows == 1) << "the list shows " << rows << " jobs";
      },
      zp::test::kHungMs));
  EXPECT_EQ(zp::test::ListViewText(list, 0, 0), "報告書.txt");

  ClickTab(frame, 2);
  HWND printer_list = OnVisiblePage(frame, 1002);
  ASSERT_EQ(zp::test::ListViewCount(printer_list), 1);
  EXPECT_EQ(zp::test::ListViewText(printer_list, 0, 0), "図面.plt");
  EXPECT_EQ(zp::test::ListViewText(printer_list, 0, 1), "印刷中");
  EXPECT_EQ(zp::test::ListViewText(printer_list, 0, 3), "1 KB");
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstmon_printer_jobs").empty());
}

// The spooler adds a job between the size call of ZX_EnumJobs and the read: the page reads
// the list again at its new size instead of keeping the old rows.
TEST_F(StatusMonitorTest, AJobAddedBetweenTheSizeAndTheReadIsListed) {
  HWND frame = Start();
  ASSERT_NE(frame, nullptr);
  ClickTab(frame, 1);
  HWND list = OnVisiblePage(frame, 1002);
  ASSERT_EQ(zp::test::ListViewCount(list), 2);
  Set("jobs", "arrives_after_size", "9,3,0x8,100,1,RAW,ito,追加.txt");
  PostNotice(frame, zp::ZXN_JOB_ADDED);
  EXPECT_TRUE(zp::test::WaitUntil([&] { return zp::test::ListViewCount(list) == 3; }, zp::test::kHungMs))
      << zp::test::ListViewCount(list);
  EXPECT_EQ(zp::test::ListViewText(list, 2, 0), "追加.txt");  // queue position 3: last
  EXPECT_EQ(zp::test::ListViewText(list, 2, 1), "ｽﾌﾟｰﾙ中");
}

TEST_F(StatusMonitorTest, PortPageSelectsThePortInUseAndAppliesAnother) {
  HWND frame = Start();
  ASSERT_NE(frame, nullptr);
  ClickTab(frame, 3);
  HWND ports = FindDescendant(frame, 1013);
  ASSERT_EQ(SendMessageA(ports, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(zp::test::ListBoxText(ports, zp::test::ListBoxSelected(ports)), "LPT1:");  // not "LPT10:", listed first
  EXPECT_EQ(TextOf(FindDescendant(frame, 1015)), kPrinter);
  EXPECT_EQ(TextOf(FindDescendant(frame, 1018)), "SRV1");
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstmon_port_page").empty());

  SendMessageA(ports, LB_SETCURSEL, 2, 0);
  SendMessageA(FindDescendant(frame, 1014), BM_CLICK, 0, 0);
  EXPECT_TRUE(zp::test::WaitUntil([&] {
    return Log().find(std::string("SelectPort ") + kPrinter + " COM1:") != std::string::npos;
  })) << Log();
  Set("printer", "port", "COM1:");
  PostNotice(frame, zp::ZXN_PORT_CHANGED);
  EXPECT_TRUE(zp::test::WaitUntil([&] {
    const std::string selected = zp::test::ListBoxText(ports, zp::test::ListBoxSelected(ports));
    return zp::test::Seen(selected == "COM1:") << "the selected port is \"" << selected << "\"";
  }));
}

TEST_F(StatusMonitorTest, ASecondStartForThePrinterLeavesOneWindow) {
  HWND frame = Start();
  ASSERT_NE(frame, nullptr);
  ChildProcess second;
  ASSERT_TRUE(
      zp::test::StartProgram(&second, "stmon_fixture\\QNstmon.exe", "ｽﾃｰﾀｽ LASER 1"));
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_TRUE(IsWindow(frame)) << "the first monitor's window went";
  EXPECT_EQ(zp::test::WaitForProcessWindow(second.ProcessId(), nullptr, nullptr, 0), nullptr);
}

// A second printer's monitor, with no stored position either, opens a caption and a frame
// below and right of the first instead of exactly over it; a third one below the second.
TEST_F(StatusMonitorTest, MonitorsOfOtherPrintersOpenInCascade) {
  const char* const others[] = {"ｽﾃｰﾀｽ Laser 2", "ｽﾃｰﾀｽ Laser 3"};
  for (const char* other : others)
    RegDeleteKeyA(HKEY_CURRENT_USER,
                  (std::string("Software\\Kelvo\\Zerapath\\QNstmon\\") + other).c_str());
  Set("list", "names", (std::string(kPrinter) + "," + others[0] + "," + others[1]).c_str());
  HWND first = Start();
  ASSERT_NE(first, nullptr);
  const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME);
  ChildProcess monitors[2];
  HWND frames[3] = {first, nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    frames[i + 1] = zp::test::StartProgramWindow(
        &monitors[i], "stmon_fixture\\QNstmon.exe", others[i],
        (std::string("Zerapath (") + others[i] + ")").c_str());
    ASSERT_NE(frames[i + 1], nullptr);
  }
  RECT rects[3];
  for (int i = 0; i < 3; ++i) GetWindowRect(frames[i], &rects[i]);
  EXPECT_EQ(rects[0].left, 0);
  EXPECT_EQ(rects[0].top, 0);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(rects[i].left - rects[i - 1].left, step) << i;
    EXPECT_EQ(rects[i].top - rects[i - 1].top, step) << i;
    EXPECT_EQ(rects[i].right - rects[i].left, rects[0].right - rects[0].left) << i;
  }
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstmon_cascade").empty());
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(zp::test::CloseProgramWindow(&monitors[i], frames[i + 1], zp::test::kHungMs), 0);
  for (const char* other : others)
    RegDeleteKeyA(HKEY_CURRENT_USER,
                  (std::string("Software\\Kelvo\\Zerapath\\QNstmon\\") + other).c_str());
}

TEST_F(StatusMonitorTest, TheManagersCloseNoticeEndsItAndItsPositionIsStored) {
  HWND frame = Start();
  ASSERT_NE(frame, nullptr);
  SetWindowPos(frame, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  PostNotice(frame, zp::ZXN_CLOSE);
  EXPECT_EQ(monitor_.Finish(), 0);
  EXPECT_NE(Log().find(std::string("CancelNotify ") + kPrinter), std::string::npos);
  std::string stored = StoredText("WindowPos");
  EXPECT_EQ(stored.substr(0, 19), "0,1,-1,-1,-1,-1,120") << stored;
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.back(), '8');
  EXPECT_FALSE(StoredText("WidthP2").empty());

  // The stored position and topmost state come back on the next start.
  HWND again = Start();
  ASSERT_NE(again, nullptr);
  RECT rect;
  GetWindowRect(again, &rect);
  EXPECT_EQ(rect.left, 120);
  EXPECT_EQ(rect.top, 90);
}

TEST_F(StatusMonitorTest, NoticesAndKeysThatEndTheProgram) {
  {
    SCOPED_TRACE("driver changed, answered Yes, then No");
    HWND frame = Start();
    ASSERT_NE(frame, nullptr);
    const char* question =
        "ドライバが変更されました。\r\n変更されたドライバに対応した機種を正しく表示するには"
        "ｽﾃｰﾀｽﾓﾆﾀを再起動してください。\r\n[はい]を選んだ場合は現在の機種ﾃﾞｰﾀのまま続行します。"
        "\r\n[いいえ]を選んだ場合はｽﾃｰﾀｽﾓﾆﾀを終了します。\r\n続行しますか？";
    PostNotice(frame, zp::ZXN_DRIVER_CHANGED);
    ASSERT_NE(AnswerMessageBox(question, IDYES), nullptr);
    // Yes goes on: the monitor asks again at the next notice, and only No ends it.
    PostNotice(frame, zp::ZXN_DRIVER_CHANGED);
    EXPECT_TRUE(IsWindow(frame)) << "Yes ended the monitor";
    ASSERT_NE(AnswerMessageBox(question, IDNO), nullptr);
    EXPECT_EQ(monitor_.Finish(), 0);
  }
  {
    SCOPED_TRACE("printer renamed");
    HWND frame = Start();
    ASSERT_NE(frame, nullptr);
    PostNotice(frame, zp::ZXN_PRINTER_RENAMED);
    ASSERT_NE(AnswerMessageBox("ﾌﾟﾘﾝﾀ名が変更されました。\r\n変更されたﾌﾟﾘﾝﾀ名に対応した機種を正しく"
                               "表示するにはｽﾃｰﾀｽﾓﾆﾀを再起動してください。",
                               IDOK),
              nullptr);
    EXPECT_EQ(monitor_.Finish(), 0);
  }
  {
    SCOPED_TRACE("Escape in a page");
    HWND frame = Start();
    ASSERT_NE(frame, nullptr);
    PostMessageA(FindDescendant(frame, 1001), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(monitor_.Finish(), 0);
    EXPECT_FALSE(StoredText("WindowPos").empty());
  }
}

TEST_F(StatusMonitorTest, StartFailuresShowTheirMessageAndNoWindow) {
  struct Case {
    const char* folder;
    const char* status_result;
    const char* find_resource;
    const char* text;
  } cases[] = {
      {"stmon_no_api", "0", "1",
       "ﾈｯﾄﾜｰｸ通信で必要なﾘｿｰｽを呼び出せませんでした。\r\nｲﾝｽﾄｰﾙ環境を確認してください。"},
      {"stmon_fixture", "-1801", "1", "指定したﾌﾟﾘﾝﾀが存在しません。\r\n環境設定を確認してください。"},
      {"stmon_fixture", "-1062", "1", "ﾏﾈｰｼﾞｬが存在しません。\r\n環境設定を確認してください。"},
      {"stmon_fixture", "0", "0",
       "指定されたﾌﾟﾘﾝﾀのﾘｿｰｽを呼び出せませんでした。\r\nｲﾝｽﾄｰﾙ環境を確認してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Set("printer", "status_result", c.status_result);
    Set("printer", "find_resource", c.find_resource);
    ASSERT_TRUE(
        zp::test::StartProgram(&monitor_, std::string(c.folder) + "\\QNstmon.exe", kPrinter));
    EXPECT_NE(AnswerMessageBox(c.text, IDOK), nullptr);
    EXPECT_EQ(monitor_.Finish(), 0);
    EXPECT_EQ(FindWindowA(nullptr, kTitle), nullptr);
  }
  // An empty command line asks for a start from the manager.
  ASSERT_TRUE(zp::test::StartProgram(&monitor_, "stmon_fixture\\QNstmon.exe"));
  EXPECT_NE(AnswerMessageBox("Zerapath Managerから起動してください。", IDOK), nullptr);
  EXPECT_EQ(monitor_.Finish(), 0);
}

// The client API library comes from the library folder by full path: a zp2api.dll in the
// current directory or on the search path is not taken in place of the missing one.
TEST_F(StatusMonitorTest, TheClientLibraryIsNotTakenFromTheSearchPath) {
  const std::string beside_library = ProgramPath("stmon_fixture");
  char saved_directory[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof saved_directory, saved_directory);
  char saved_path[4096] = {};
  GetEnvironmentVariableA("PATH", saved_path, sizeof saved_path);
  const struct Case {
    const char* name;
    bool current_directory;  // else the search path
  } cases[] = {{"current directory", true}, {"search path", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.current_directory) {
      SetCurrentDirectoryA(beside_library.c_str());
    } else {
      SetEnvironmentVariableA("PATH", (beside_library + ";" + saved_path).c_str());
    }
    const bool started = zp::test::StartProgram(&monitor_, "stmon_no_api\\QNstmon.exe", kPrinter);
    SetCurrentDirectoryA(saved_directory);
    SetEnvironmentVariableA("PATH", saved_path);
    ASSERT_TRUE(started) << "QNstmon.exe did not start";
    EXPECT_NE(AnswerMessageBox("ﾈｯﾄﾜｰｸ通信で必要なﾘｿｰｽを呼び出せませんでした。\r\n"
                               "ｲﾝｽﾄｰﾙ環境を確認してください。",
                               IDOK),
              nullptr);
    EXPECT_EQ(zp::test::CloseProgramWindow(&monitor_, FindWindowA(nullptr, kTitle), zp::test::kHungMs), 0);
  }
}

}  // namespace
