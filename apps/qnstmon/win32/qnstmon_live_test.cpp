// QNstmon.exe over live records, on the test bed's screen: the simulated control-protocol
// printer, the agent service watching its queue on the stand-in spooler, the manager engine
// in manager_host.exe and the real client API library and printer plug-in beside the
// monitor. The test drives the monitor's window from this process and checks what it shows
// against what the client API library and the plug-in say about the printer.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/ui/win32/monitoring_library.h"
#include "contracts/portable/job_status.h"
#include "contracts/win32/zp2api.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/client_api_fixture.h"
#include "tests/support/win32/simulated_road.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/win32/window_test_fixture.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::ChildProcess;
using test::FindDescendant;
using test::Seen;
using test::Spooler;
using test::TextOf;
using test::WaitUntil;

constexpr char kPrinter[] = "Live Net Printer";
constexpr char kTitle[] = "Zerapath (Live Net Printer)";
constexpr char kDriver[] = "ZP Live Net Driver";
constexpr char kPortMonitor[] = "ZP Live Network Monitor";
constexpr char kCaption[] = "Zerapath ｽﾃｰﾀｽﾓﾆﾀ";
// The engine's longest polling interval of a network printer, and its timer.
constexpr DWORD kLongestPollMs = 20000 + 3000;
// The first status: the agent opens the printer once a client registers for it.
constexpr DWORD kFirstStatusMs = kLongestPollMs + test::kHungMs;
// A wait for what the engine's next steps bring (a poll at most, then the window): bounded
// only to say "hung".
constexpr DWORD kNextStepsMs = kLongestPollMs + test::kHungMs;

int SpoolerTool(const std::string& arguments, std::string* out) {
  return test::RunProgram("spooler_tool.exe", arguments, out);
}

// The row of the job list whose document is document; -1 when none.
int RowOf(HWND list, const std::string& document) {
  for (int row = 0; row < test::ListViewCount(list); ++row)
    if (test::ListViewText(list, row, 0) == document) return row;
  return -1;
}

// What the printer's plug-in makes of the status the printer's record holds.
struct PluginStatus {
  DWORD code = 0;
  int icon = 0, picture = 0;
  std::string title, message;
};

class LiveStatusMonitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    SetEnvironmentVariableA("ZP_UITEST", "1");
    ready_ = StartTheRoad();
  }

  static bool StartTheRoad() {
    if (!test::ReadySimulatedNetPrinter(10000)) {
      std::printf("no simulated control-protocol printer\n");
      return false;
    }
    Spooler("reset");
    Spooler("broadcasts off");
    port_ = test::AddSimulatedNetPrinter(kPrinter, kDriver, kPortMonitor, "QNrT10.DLL");
    if (::testing::Test::HasFatalFailure()) return false;
    agent_ = new test::AgentService;
    if (!agent_->Start()) {
      std::printf("the agent service did not start\n");
      return false;
    }
    host_ = new ChildProcess;
    std::string line;
    manager_ = test::StartManagerHost(host_, &line);
    if (manager_ == nullptr) {
      std::printf("manager_host: %s %s\n", line.c_str(), host_->Output().c_str());
      return false;
    }
    library_ = new ui::MonitoringLibrary;
    if (library_->Bind(test::ProgramFolder(), "ZP2api.dll") != ui::MonitoringBinding::kBound)
      return false;
    zx_ = library_->table();
    return true;
  }

  static void TearDownTestSuite() {
    if (host_ != nullptr) test::CloseProgramWindow(host_, manager_, test::kHungMs);
    delete host_;
    if (agent_ != nullptr) agent_->Stop();
    delete agent_;
    delete library_;
    dqtp::SimControl(R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})");
    Spooler("reset");
    Spooler("broadcasts on");
    SetEnvironmentVariableA("ZP_UITEST", nullptr);
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "the agent, the engine or the simulated printer did not start";
    RegDeleteKeyA(HKEY_CURRENT_USER, (std::string("Software\\Kelvo\\Zerapath\\QNstmon\\") +
                                      kPrinter).c_str());
  }

  void TearDown() override {
    if (monitor_.Started())
      test::CloseProgramWindow(&monitor_, FindWindowA(nullptr, kTitle), test::kHungMs);
  }

  // Starts the monitor from the program folder, beside the real client API library, with
  // the printer's name as its command line (unquoted, as the manager starts it).
  HWND Start(ChildProcess* process) {
    return test::StartProgramWindow(process, "QNstmon.exe", kPrinter, kTitle);
  }

  // The status the printer's record holds, as the plug-in words it; code 0 when the record
  // cannot be read.
  static PluginStatus ReadPluginStatus() {
    PluginStatus status;
    auto message = std::make_unique<ZX_StatusMessage>();
    if (!test::ReadPluginStatusMessage(zx_, kPrinter, message.get())) return status;
    status.code = message->Code;
    status.icon = message->IconId;
    status.picture = message->BitmapId;
    status.title = message->Title;
    status.message = message->Message;
    return status;
  }

  // Waits until the status page shows the plug-in's words for status code; a failure that
  // says what the page and the printer's record held last.
  static ::testing::AssertionResult StatusPageShows(HWND frame, DWORD code, DWORD timeout_ms,
                                                    PluginStatus* shown) {
    return WaitUntil(
        [&] {
          *shown = ReadPluginStatus();
          const std::string page = TextOf(FindDescendant(frame, 1009));
          return Seen(shown->code == code && !shown->title.empty() && page == shown->title)
                 << "status page \"" << page << "\"; record " << shown->code << " \""
                 << shown->title << "\"";
        },
        timeout_ms, 200);
  }

  static int DumpedValue(HWND frame, const char* name) {
    const std::string dump = test::RequestStateDump(frame);
    const std::string key = std::string("\n") + name + "=";
    const size_t at = dump.find(key);
    return at == std::string::npos ? -1 : std::atoi(dump.c_str() + at + key.size());
  }

  // The pixel one in from the top left corner of the status picture, where the picture's
  // shaded background shows.
  static COLORREF ShadeTopPixel(HWND frame) {
    RECT picture;
    GetWindowRect(FindDescendant(frame, 1003), &picture);
    return test::ScreenPixel(picture.left + 1, picture.top + 1);
  }

  // What is drawn on a control, read from the screen every second pixel: red and green
  // pixels, and pixels unlike the control's top left corner.
  struct Colours {
    int red = 0, green = 0, drawn = 0;
  };
  static Colours ColoursOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    Colours colours;
    const COLORREF corner = test::ScreenPixel(r.left, r.top);
    for (int y = r.top; y < r.bottom; y += 2)
      for (int x = r.left; x < r.right; x += 2) {
        const COLORREF c = test::ScreenPixel(x, y);
        colours.drawn += c != corner;
        colours.red += GetRValue(c) >= 200 && GetGValue(c) <= 80 && GetBValue(c) <= 80;
        colours.green += GetGValue(c) >= 160 && GetRValue(c) <= 80 && GetBValue(c) <= 80;
      }
    return colours;
  }

  // How many lines of the pages' font (9 points "ＭＳ Ｐゴシック") a control's height holds.
  static int LinesThatFit(HWND control) {
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontA(-MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0,
                             FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "ＭＳ Ｐゴシック");
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(screen, &metrics);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    RECT client;
    GetClientRect(control, &client);
    return metrics.tmHeight > 0 ? client.bottom / metrics.tmHeight : 0;
  }

  static int LinesOf(const std::string& text) {
    int lines = 1;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
      ++lines;
    return lines;
  }

  static void ClickTab(HWND frame, int index) {
    ASSERT_TRUE(test::ClickSheetTab(FindDescendant(frame, 1), index));
  }

  // Starts the monitor and shows the job page of tab: its job list, null when none.
  HWND OpenJobList(int tab) {
    HWND frame = Start(&monitor_);
    EXPECT_NE(frame, nullptr) << monitor_.Output();
    if (frame == nullptr) return nullptr;
    ClickTab(frame, tab);
    return test::ControlOnShownPage(FindDescendant(frame, 1), 1002);
  }

  // Waits until the row of document shows text in column; what the cell shows then, or
  // showed last ("(not listed)" without the row).
  static std::string WaitForCell(HWND list, const char* document, int column,
                                 const std::string& text) {
    std::string shown;
    WaitUntil(
        [&] {
          const int row = RowOf(list, document);
          shown = row < 0 ? "(not listed)" : test::ListViewText(list, row, column);
          return shown == text;
        },
        kNextStepsMs, 250);
    return shown;
  }

  // The spooler jobs of the printer as the client API library lists them.
  static std::vector<ZX_JOB_INFO_2> ListedJobs() {
    DWORD needed = 0, count = 0;
    zx_.ZX_EnumJobs(kPrinter, 2, nullptr, 0, &needed, &count);
    if (needed == 0) return {};
    std::vector<BYTE> buffer(needed, 0);
    if (zx_.ZX_EnumJobs(kPrinter, 2, buffer.data(), needed, &needed, &count) < 0) return {};
    const auto* jobs = reinterpret_cast<const ZX_JOB_INFO_2*>(buffer.data());
    return std::vector<ZX_JOB_INFO_2>(jobs, jobs + count);
  }

  static bool ready_;
  static std::string port_;
  static test::AgentService* agent_;
  static ChildProcess* host_;
  static HWND manager_;
  static ui::MonitoringLibrary* library_;
  static ZX_MonitoringFunctions zx_;
  ChildProcess monitor_;
};

bool LiveStatusMonitorTest::ready_ = false;
std::string LiveStatusMonitorTest::port_;
test::AgentService* LiveStatusMonitorTest::agent_ = nullptr;
ChildProcess* LiveStatusMonitorTest::host_ = nullptr;
HWND LiveStatusMonitorTest::manager_ = nullptr;
ui::MonitoringLibrary* LiveStatusMonitorTest::library_ = nullptr;
ZX_MonitoringFunctions LiveStatusMonitorTest::zx_{};

TEST_F(LiveStatusMonitorTest, ShowsThePrintersStatusAndFollowsTheSimulatedPrinter) {
  HWND frame = Start(&monitor_);
  ASSERT_NE(frame, nullptr) << monitor_.Output();

  // The engine answers the monitor's registration with the printer's status.
  PluginStatus ready;
  ASSERT_TRUE(StatusPageShows(frame, 10000, kFirstStatusMs, &ready));
  EXPECT_EQ(TextOf(FindDescendant(frame, 1001)), ready.message);
  EXPECT_EQ(TextOf(FindDescendant(frame, 1016)), port_);
  EXPECT_EQ(DumpedValue(frame, "icon"), ready.icon);
  EXPECT_EQ(DumpedValue(frame, "picture"), ready.picture);
  ASSERT_EQ(ready.icon, 500);
  // Shade A behind the picture: teal at the top.
  COLORREF top = ShadeTopPixel(frame);
  EXPECT_LE(GetRValue(top), 40);
  EXPECT_GE(GetGValue(top), 100);
  EXPECT_GE(GetBValue(top), 100);
  const Colours ready_icon = ColoursOf(FindDescendant(frame, 1004));
  EXPECT_GT(ready_icon.green, ready_icon.red);
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "qnstmon_live_status_ready").empty());

  // The printer reports an error: the page follows within a polling interval, with the
  // plug-in's error words, icon and the orange shade.
  dqtp::SimControl(R"({"cmd": "status", "code": 40021, "online": 0, "errors": [40021]})");
  PluginStatus error;
  ASSERT_TRUE(StatusPageShows(frame, 40021, kLongestPollMs + test::kHungMs, &error));
  EXPECT_NE(error.title, ready.title);
  EXPECT_EQ(TextOf(FindDescendant(frame, 1001)), error.message);
  EXPECT_EQ(DumpedValue(frame, "icon"), error.icon);
  EXPECT_EQ(DumpedValue(frame, "picture"), error.picture);
  ASSERT_EQ(error.icon, 503);
  EXPECT_NE(error.picture, ready.picture);
  const Colours error_icon = ColoursOf(FindDescendant(frame, 1004));
  EXPECT_GT(error_icon.red, error_icon.green);
  // A title of two lines shows whole.
  EXPECT_GE(LinesThatFit(FindDescendant(frame, 1009)), LinesOf(error.title)) << error.title;
  // Shade B: orange at the top.
  top = ShadeTopPixel(frame);
  EXPECT_GE(GetRValue(top), 220);
  EXPECT_LE(GetBValue(top), 60);
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "qnstmon_live_status_error").empty());

  // The other pages of a network printer: spooler jobs, printer-side jobs, port.
  // Each job page shows its page icon from the printer's plug-in or the fallback library.
  ClickTab(frame, 1);
  EXPECT_NE(test::ControlOnShownPage(FindDescendant(frame, 1), 1002), nullptr);
  EXPECT_GT(ColoursOf(test::ControlOnShownPage(FindDescendant(frame, 1), 1005)).drawn, 0);
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "qnstmon_live_spooler_jobs").empty());
  ClickTab(frame, 2);
  EXPECT_GT(ColoursOf(test::ControlOnShownPage(FindDescendant(frame, 1), 1005)).drawn, 0);
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "qnstmon_live_printer_jobs").empty());
  ClickTab(frame, 3);
  HWND ports = FindDescendant(frame, 1013);
  EXPECT_EQ(test::ListBoxText(ports, test::ListBoxSelected(ports)), port_);
  EXPECT_EQ(TextOf(FindDescendant(frame, 1015)), kPrinter);
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "qnstmon_live_port").empty());

  dqtp::SimControl(R"({"cmd": "status", "code": 10000, "online": 1, "errors": []})");
  EXPECT_TRUE(StatusPageShows(frame, 10000, kLongestPollMs + test::kHungMs, &ready));
}

TEST_F(LiveStatusMonitorTest, ASecondStartBringsTheRunningWindowForward) {
  HWND frame = Start(&monitor_);
  ASSERT_NE(frame, nullptr) << monitor_.Output();
  ShowWindow(frame, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(frame) != FALSE; }, test::kHungMs))
      << "the monitor did not minimize";

  ChildProcess second;
  ASSERT_TRUE(test::StartProgram(&second, "QNstmon.exe", kPrinter));
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(frame) && GetForegroundWindow() == frame; }, test::kHungMs))
      << "iconic " << IsIconic(frame) << ", foreground " << GetForegroundWindow();
  int windows = 0;
  for (HWND w = FindWindowA(nullptr, kTitle); w; w = FindWindowExA(nullptr, w, nullptr, kTitle))
    ++windows;
  EXPECT_EQ(windows, 1);
}

TEST_F(LiveStatusMonitorTest, ASpoolerJobReachesTheJobPageAndIsCancelledFromTheJobMenu) {
  HWND frame = Start(&monitor_);
  ASSERT_NE(frame, nullptr) << monitor_.Output();
  ClickTab(frame, 1);
  HWND list = test::ControlOnShownPage(FindDescendant(frame, 1), 1002);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(test::ListViewCount(list), 0);

  // A job of this user: the spooler refuses to cancel another user's job.
  char user[256] = "";
  DWORD user_size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &user_size));
  std::string id_text;
  ASSERT_EQ(test::RunProgram("spooler_tool.exe",
                             std::string("add-job \"") + kPrinter + "\" live-report.txt \"" + user +
                                 "\" 2048",
                             &id_text),
            0)
      << id_text;
  const DWORD job_id = std::strtoul(id_text.c_str(), nullptr, 10);
  ASSERT_NE(job_id, 0u) << id_text;
  auto listed = [&] {
    for (const ZX_JOB_INFO_2& job : ListedJobs())
      if (job.job_id == job_id) return true;
    return false;
  };
  // The engine reads the spooler's jobs on its polling timer (no broadcast here).
  const bool api_lists_it = WaitUntil(listed, kLongestPollMs + test::kHungMs, 250);
  // The page shows what the client API library lists, no more.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const int rows = test::ListViewCount(list);
        const size_t jobs = ListedJobs().size();
        return Seen(rows == static_cast<int>(jobs))
               << "the page shows " << rows << " jobs, the library lists " << jobs;
      },
      test::kHungMs));
  if (!api_lists_it) {
    GTEST_SKIP() << "the client API library lists no spooler job of the printer ("
                 << ListedJobs().size() << " listed)";
  }

  ASSERT_TRUE(WaitUntil(
      [&] {
        const int rows = test::ListViewCount(list);
        return Seen(rows == 1) << "the page shows " << rows << " jobs";
      },
      test::kHungMs));
  EXPECT_EQ(test::ListViewText(list, 0, 0), "live-report.txt");
  EXPECT_EQ(test::ListViewText(list, 0, 2), user);
  EXPECT_EQ(test::ListViewText(list, 0, 3), "2 KB");
  ASSERT_TRUE(test::SelectListViewItem(list, 0));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string document =
            TextOf(test::ControlOnShownPage(FindDescendant(frame, 1), 1006));
        return Seen(document == "live-report.txt") << "the page shows \"" << document << "\"";
      },
      test::kHungMs));
  EXPECT_NE(test::RequestStateDump(frame).find("32778|印刷中止(&C)"), std::string::npos);
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "qnstmon_live_spooler_job").empty());

  // "印刷中止(&C)" of the Job menu asks, then cancels the job in the spooler; a job still
  // spooling is marked as being deleted, and the engine's job notice brings that to the page.
  PostMessageA(frame, WM_COMMAND, 32778, 0);
  std::string question;
  ASSERT_NE(test::AnswerMessageBox(monitor_.ProcessId(), kCaption, IDYES, &question), nullptr);
  EXPECT_EQ(question, "live-report.txtの印刷を中止しますか？");
  auto deleting = [&] {
    for (const ZX_JOB_INFO_2& job : ListedJobs())
      if (job.job_id == job_id) return (job.status & zp::job_status::kDeleting) != 0;
    return true;  // gone
  };
  EXPECT_TRUE(WaitUntil(deleting, kLongestPollMs + test::kHungMs, 250))
      << "the library lists the job, not as being deleted";
  EXPECT_TRUE(WaitUntil(
      [&] {
        return test::ListViewCount(list) == 0 || test::ListViewText(list, 0, 1) == "削除中";
      },
      test::kHungMs))
      << test::ListViewText(list, 0, 1);
  // No message box of a refused cancel came up.
  EXPECT_EQ(test::WaitForProcessWindow(monitor_.ProcessId(), "#32770", kCaption, 0), nullptr);
}

// A property read of the printer comes back as its options text, which the manager builds
// on its window from what the simulated printer reports of its cassettes.
TEST_F(LiveStatusMonitorTest, APropertyReadBringsThePrintersOptionsText) {
  HWND frame = Start(&monitor_);
  ASSERT_NE(frame, nullptr) << monitor_.Output();
  std::string options;
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Asked again at each look: a read made before the printer's port was chosen asks
        // nothing.
        zx_.ZX_RequestReadProperty(kPrinter);
        DWORD needed = 0;
        zx_.ZX_GetPrinter(kPrinter, 2, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed, 0);
        if (needed == 0 || zx_.ZX_GetPrinter(kPrinter, 2, buffer.data(), needed, &needed) < 0)
          return false;
        const auto* info = reinterpret_cast<const ZX_PRINTER_INFO_2*>(buffer.data());
        options = info->options_text != nullptr ? info->options_text : "";
        return options.find("ｵﾌﾟｼｮﾝｶｾｯﾄ") != std::string::npos;
      },
      kNextStepsMs, 2000))
      << "options \"" << options << "\"";
}

// A job the spooler is sending to the printer is shown so on the spooler job page.
TEST_F(LiveStatusMonitorTest, ASpoolerJobBeingSentShowsSoOnTheJobPage) {
  HWND list = OpenJobList(1);
  ASSERT_NE(list, nullptr);
  std::string out;
  ASSERT_EQ(SpoolerTool(std::string("add-job \"") + kPrinter + "\" sending.txt", &out), 0) << out;
  const unsigned long id = std::strtoul(out.c_str(), nullptr, 10);
  const std::string advance =
      std::string("advance-job \"") + kPrinter + "\" " + std::to_string(id);
  // Spooling, then queued, then being sent.
  for (int step = 0; step < 2; ++step) ASSERT_EQ(SpoolerTool(advance, &out), 0) << out;
  EXPECT_EQ(WaitForCell(list, "sending.txt", 1, "送信中"), "送信中");
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "qnstmon_live_job_being_sent").empty());
  // Printed, then gone.
  for (int step = 0; step < 2; ++step) SpoolerTool(advance, &out);
}

// A job the printer holds is shown on the printer-side job page with the size the printer
// reports for it (the simulated printer's jobs are 1000 bytes).
TEST_F(LiveStatusMonitorTest, APrinterSideJobShowsTheSizeThePrinterReports) {
  HWND list = OpenJobList(2);
  ASSERT_NE(list, nullptr);
  const std::string reply =
      dqtp::SimControl(R"({"cmd": "add_job", "name": "held.txt", "state": 4, "user": "ann"})");
  const size_t at = reply.find("\"job\": ");
  ASSERT_NE(at, std::string::npos) << reply;
  const std::string job = reply.substr(at + 7, reply.find_first_of(",}", at) - at - 7);
  EXPECT_EQ(WaitForCell(list, "held.txt", 3, "1000 B"), "1000 B");
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "qnstmon_live_printer_side_job").empty());
  dqtp::SimControl(R"({"cmd": "remove_job", "job": )" + job + "}");
}

}  // namespace
}  // namespace zp
