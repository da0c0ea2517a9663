// QNlist.exe as a user sees it, on the test bed's screen, over the whole real road: the
// simulated printers (the job-language printer on LPT1, the control-protocol network
// printer), the agent service on the stand-in spooler, the manager engine in
// manager_host.exe, and the real client API library beside the list. The list is driven
// from this process by its menu commands and read back through its test-only state dump;
// drops come through the dump's drop request, which runs the same code as a shell drop.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <shlwapi.h>

#include "apps/ui/win32/monitoring_library.h"
#include "base/win32/registry_values.h"
#include "contracts/win32/zp2api.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/simulated_road.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/win32/window_test_fixture.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::ChildProcess;
using test::FileText;
using test::ProgramPath;
using test::Seen;
using test::Spooler;
using test::WaitUntil;
using test::XkdControl;

constexpr char kTitle[] = "Zerapath Vistrel";
constexpr char kXkdPrinter[] = "List Xkd";
constexpr char kNetPrinter[] = "List Net";
constexpr char kSparePrinter[] = "List Spare";  // a second queue of the job-language printer
constexpr char kXkdDriver[] = "ZP List Xkd Driver";
constexpr char kNetDriver[] = "ZP List Net Driver";
constexpr char kListKey[] = "Software\\Kelvo\\Zerapath\\QNlist";
constexpr int kListId = 0xE900;
// A status comes within the agent's job-language report period and the engine's longest
// polling interval (30 s at most), and whatever a busy machine adds.
constexpr DWORD kStatusMs = 30000 + test::kHungMs;

void SetText(HKEY root, const std::string& key, const char* name, const std::string& value) {
  ASSERT_EQ(WriteRegistryValue(root, key.c_str(), name, REG_SZ, value.c_str(),
                               static_cast<DWORD>(value.size() + 1)),
            0);
}

// The state dump's line of a printer's item ("item <name>|image n|status s|..."), or empty.
std::string ItemLine(const std::string& dump, const std::string& printer) {
  const std::string start = "item " + printer + "|";
  size_t at = dump.find(start);
  if (at == std::string::npos) return "";
  return dump.substr(at, dump.find('\n', at) - at);
}

std::string Field(const std::string& line, const std::string& name) {
  size_t at = line.find("|" + name + " ");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return line.substr(at, line.find('|', at) - at);
}

int DumpNumber(const std::string& dump, const std::string& name) {
  size_t at = dump.find(name + " ");
  return at == std::string::npos ? -1 : std::atoi(dump.c_str() + at + name.size() + 1);
}

class PrinterListTest : public ::testing::Test {
 protected:
  // The simulated printers, the agent and the manager run once for all tests.
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    XkdControl(R"({"cmd":"silent","on":false})");
    // The job-language printer is a local printer (attribute 0x40), as the spooler's own are.
    test::AddSimulatedPrinters(
        {kXkdPrinter, kXkdDriver, kNetPrinter, kNetDriver, "ZP List Network Monitor", "QNrT10.DLL"},
        0x40);
    Spooler(std::string("add-printer \"") + kSparePrinter + "\" \"" + kXkdDriver + "\" LPT1:");
    Spooler(std::string("default \"") + kXkdPrinter + "\"");
    RegisterDocumentType();
    agent_ = new test::AgentService;
    if (!agent_->Start()) return;
    host_ = new ChildProcess;
    manager_ = test::StartManagerHost(host_);
  }

  static void TearDownTestSuite() {
    if (host_) test::CloseProgramWindow(host_, manager_, test::kHungMs);
    delete host_;
    delete agent_;
    host_ = nullptr;
    agent_ = nullptr;
    test::RestoreSimulatedPrinters();
    SHDeleteKeyA(HKEY_CLASSES_ROOT, "ZpListTestDocument");
    SHDeleteKeyA(HKEY_CLASSES_ROOT, ".zplt");
  }

  // Documents ".zplt" print through print_verb_logger.exe, which logs its command line
  // and the default printer; ".zpnv" documents have no print verb.
  static void RegisterDocumentType() {
    SetText(HKEY_CLASSES_ROOT, ".zplt", nullptr, "ZpListTestDocument");
    SetText(HKEY_CLASSES_ROOT, "ZpListTestDocument\\shell\\print\\command", nullptr,
            "\"" + ProgramPath("print_verb_logger.exe") + "\" \"%1\"");
    SetText(HKEY_CLASSES_ROOT, ".zpnv", nullptr, "ZpListNoVerbDocument");
  }

  void SetUp() override {
    ASSERT_NE(manager_, nullptr) << "the agent or the manager did not start";
    SetEnvironmentVariableA("ZP_UITEST", "1");
    log_ = ProgramPath("qnlist_print.log");
    DeleteFileA(log_.c_str());
    SetEnvironmentVariableA("ZP_PRINT_LOG", log_.c_str());
  }

  void TearDown() override {
    Close();
    SetEnvironmentVariableA("ZP_UITEST", nullptr);
  }

  HWND Start() {
    frame_ = test::StartProgramWindow(&list_, "QNlist.exe", "", kTitle);
    view_ = frame_ ? test::FindDescendant(frame_, kListId) : nullptr;
    return frame_;
  }

  void Close() {
    if (!list_.Started()) return;
    EXPECT_EQ(test::CloseProgramWindow(&list_, frame_, test::kHungMs), 0);
    frame_ = view_ = nullptr;
  }

  // Sent, not posted: a message sent from another thread is handled before the posted ones
  // waiting in the queue, so a posted command could still be waiting when the next dump is read.
  // None of the commands used here opens a modal box.
  void Command(int command) { test::SendCommand(frame_, command); }

  void Settle() { test::Settle(frame_); }

  std::string Dump() { return test::RequestStateDump(frame_); }

  // Waits until the printer's item line satisfies done(line).
  template <class Done>
  ::testing::AssertionResult WaitItem(const std::string& printer, Done&& done, DWORD timeout_ms) {
    return WaitUntil(
        [&] {
          const std::string line = ItemLine(Dump(), printer);
          return Seen(done(line)) << printer << "'s item: \"" << line << "\"";
        },
        timeout_ms, 250);
  }

  // The printer's row in the list, or -1.
  int RowOf(const std::string& printer) {
    const int count = test::ListViewCount(view_);
    for (int i = 0; i < count; ++i)
      if (test::ListViewText(view_, i, 0) == printer) return i;
    return -1;
  }

  // Selects only the printer's item.
  void SelectPrinter(const std::string& printer) {
    const int row = RowOf(printer);
    ASSERT_GE(row, 0) << printer << " is not listed";
    ASSERT_TRUE(test::SelectListViewItem(view_, row));
    Settle();
  }

  // Drops files on the printer's item, through the list's test drop request.
  void DropOn(const std::string& printer, const std::string& files) {
    const std::string line = ItemLine(Dump(), printer);
    long x = 0, y = 0;
    ASSERT_EQ(std::sscanf(Field(line, "at").c_str(), "%ld,%ld", &x, &y), 2) << line;
    const std::string request = std::to_string(x + 8) + "," + std::to_string(y + 4) + "\n" + files;
    COPYDATASTRUCT data = {0x5A504446, static_cast<DWORD>(request.size() + 1),
                           const_cast<char*>(request.c_str())};
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(frame_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                    SMTO_NORMAL, test::kHungMs, &answer))
        << "the list did not take the drop";
    ASSERT_EQ(answer, TRUE);
  }

  // Answers the list's message box with button; returns its text.
  std::string AnswerBox(int button) {
    std::string text;
    if (!test::AnswerMessageBox(list_.ProcessId(), kTitle, button, &text))
      return "(no message box)";
    return text;
  }

  std::string SpoolerShow(const char* printer) {
    return test::SpoolerOutput(std::string("show \"") + printer + "\"");
  }

  static test::AgentService* agent_;
  static ChildProcess* host_;
  static HWND manager_;
  ChildProcess list_;
  HWND frame_ = nullptr;
  HWND view_ = nullptr;
  std::string log_;
};

test::AgentService* PrinterListTest::agent_ = nullptr;
ChildProcess* PrinterListTest::host_ = nullptr;
HWND PrinterListTest::manager_ = nullptr;

TEST_F(PrinterListTest, ShowsThePrintersAndFollowsASimulatorsStatusRowByRow) {
  SHDeleteKeyA(HKEY_CURRENT_USER, kListKey);
  ASSERT_NE(Start(), nullptr) << list_.Output();
  ASSERT_NE(view_, nullptr);
  // The printers come with their records. The engine reports a ready printer without any
  // status bit, which the list shows as "to be checked" with the error image.
  auto ready = [](const std::string& line) { return Field(line, "flags") == "0x0"; };
  EXPECT_TRUE(WaitItem(kXkdPrinter, ready, kStatusMs)) << Dump();
  EXPECT_TRUE(WaitItem(kNetPrinter, ready, kStatusMs)) << Dump();
  std::string dump = Dump();
  EXPECT_EQ(Field(ItemLine(dump, kXkdPrinter), "image"), "3") << dump;
  EXPECT_EQ(Field(ItemLine(dump, kXkdPrinter), "status"), "要調査") << dump;
  // A first start shows the report view sorted by name, with six columns of 100 pixels.
  EXPECT_EQ(DumpNumber(dump, "view"), 1);
  EXPECT_EQ(test::ListViewText(view_, 0, 0), kNetPrinter);
  EXPECT_EQ(test::ListViewText(view_, 1, 0), kSparePrinter);
  EXPECT_EQ(test::ListViewText(view_, 2, 0), kXkdPrinter);
  // The row's port comes with the printer's record, which can be filled after the row is
  // added: the list takes it from the next notice.
  EXPECT_TRUE(WaitUntil([&] { return test::ListViewText(view_, 2, 2) == "LPT1:"; }, kStatusMs))
      << test::ListViewText(view_, 2, 2);
  EXPECT_TRUE(WaitUntil([&] { return test::ListViewText(view_, 2, 3) == "要調査"; }))
      << test::ListViewText(view_, 2, 3);
  const int rebuilds = DumpNumber(dump, "rebuilds");

  // The job-language printer reports printing: only its rows change, without a rebuild.
  XkdControl(R"({"cmd":"status","code":10023,"online":true})");
  EXPECT_TRUE(WaitItem(kXkdPrinter, [](const std::string& line) {
    return Field(line, "status") == "印刷可能" && Field(line, "image") == "0";
  }, kStatusMs)) << Dump();
  // The row's 状態 cell shows it too (the list draws the row after the record changed).
  EXPECT_TRUE(WaitUntil([&] { return test::ListViewText(view_, 2, 3) == "印刷可能"; }))
      << test::ListViewText(view_, 2, 3);
  dump = Dump();
  EXPECT_EQ(Field(ItemLine(dump, kNetPrinter), "flags"), "0x0") << dump;
  EXPECT_EQ(DumpNumber(dump, "rebuilds"), rebuilds) << dump;
  // The network printer reports an error and the spare queue is paused at the spooler.
  dqtp::SimControl(R"({"cmd": "status", "code": 40010, "online": 0, "errors": [40010]})");
  Spooler(std::string("set-printer \"") + kSparePrinter + "\" status 0x1");
  EXPECT_TRUE(WaitItem(kNetPrinter, [](const std::string& line) {
    return Field(line, "status") == "ｴﾗｰ" && Field(line, "image") == "3";
  }, kStatusMs)) << Dump();
  EXPECT_TRUE(WaitItem(kSparePrinter, [](const std::string& line) {
    return Field(line, "status") == "一時停止" && Field(line, "image") == "4";
  }, kStatusMs)) << Dump();
  EXPECT_EQ(DumpNumber(Dump(), "rebuilds"), rebuilds);
  SelectPrinter(kXkdPrinter);
  const std::string shot = test::SaveScreenshot("screenshots", "qnlist_states");
  std::printf("screenshot: %s\n%s", shot.c_str(), Dump().c_str());
  Spooler(std::string("set-printer \"") + kSparePrinter + "\" status 0");
  dqtp::SimControl(R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})");
  XkdControl(R"({"cmd":"status","code":10001,"online":true})");
  EXPECT_TRUE(WaitItem(kXkdPrinter, ready, kStatusMs)) << Dump();
  EXPECT_TRUE(WaitItem(kNetPrinter, ready, kStatusMs)) << Dump();
}

TEST_F(PrinterListTest, PauseAndResumeReachTheSpoolerAndShowInTheList) {
  ASSERT_NE(Start(), nullptr) << list_.Output();
  ASSERT_TRUE(WaitUntil([&] { return !ItemLine(Dump(), kXkdPrinter).empty(); }, kStatusMs))
      << kXkdPrinter << " is not listed: " << Dump();
  SelectPrinter(kXkdPrinter);
  Command(32101);
  EXPECT_TRUE(WaitUntil([&] { return SpoolerShow(kXkdPrinter).find("status 0x1 ") != std::string::npos; }))
      << SpoolerShow(kXkdPrinter);
  EXPECT_TRUE(WaitItem(kXkdPrinter, [](const std::string& line) {
    return Field(line, "status") == "一時停止" && Field(line, "image") == "4";
  }, kStatusMs)) << Dump();
  // Pausing a paused printer sends nothing; resuming it clears the state.
  Command(32101);
  Command(32102);
  EXPECT_TRUE(WaitUntil([&] { return SpoolerShow(kXkdPrinter).find("status 0x0 ") != std::string::npos; }))
      << SpoolerShow(kXkdPrinter);
  EXPECT_TRUE(WaitItem(kXkdPrinter, [](const std::string& line) {
    return Field(line, "status") != "一時停止";
  }, kStatusMs)) << Dump();
}

TEST_F(PrinterListTest, OpensTheStatusMonitorOfTheSelectedPrinter) {
  ASSERT_NE(Start(), nullptr) << list_.Output();
  ASSERT_TRUE(WaitUntil([&] { return !ItemLine(Dump(), kNetPrinter).empty(); }, kStatusMs))
      << kNetPrinter << " is not listed: " << Dump();
  SelectPrinter(kNetPrinter);
  Command(32105);
  HWND monitor = test::WaitForWindow(nullptr, "Zerapath (List Net)", test::kHungMs);
  ASSERT_NE(monitor, nullptr);
  // Asking again brings the running monitor back instead of starting a second one.
  ShowWindow(monitor, SW_MINIMIZE);
  Command(32105);
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(monitor); }))
      << "the command did not bring the minimized monitor back";
  DWORD process_id = 0;
  GetWindowThreadProcessId(monitor, &process_id);
  PostMessageA(monitor, WM_CLOSE, 0, 0);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  if (process) {
    EXPECT_EQ(WaitForSingleObject(process, test::kHungMs), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

TEST_F(PrinterListTest, DroppedDocumentsPrintOnThePrinterTheyAreDroppedOn) {
  Spooler(std::string("default \"") + kXkdPrinter + "\"");
  const std::string first = ProgramPath("first report.zplt");
  const std::string second = ProgramPath("second.zplt");
  const std::string no_verb = ProgramPath("notes.zpnv");
  for (const std::string& file : {first, second, no_verb}) std::ofstream(file) << "text";
  ASSERT_NE(Start(), nullptr) << list_.Output();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string dump = Dump();
        return !ItemLine(dump, kXkdPrinter).empty() && !ItemLine(dump, kNetPrinter).empty();
      },
      kStatusMs))
      << "the printers are not both listed: " << Dump();

  // Two documents on the default printer both print, without a question. The list hands
  // them to the shell one after the other but does not wait for the programs it starts, so
  // the two printing programs may write their lines in either order.
  DropOn(kXkdPrinter, first + "\n" + second);
  const std::string first_line = std::string(kXkdPrinter) + "|\"" + first + "\"\r\n";
  const std::string second_line = std::string(kXkdPrinter) + "|\"" + second + "\"\r\n";
  EXPECT_TRUE(WaitUntil([&] {
    const std::string text = FileText(log_);
    return text == first_line + second_line || text == second_line + first_line;
  })) << FileText(log_);

  // On another printer the list asks first; No prints nothing, Yes makes it the default.
  DeleteFileA(log_.c_str());
  DropOn(kNetPrinter, first);
  EXPECT_NE(AnswerBox(IDNO).find("通常使うﾌﾟﾘﾝﾀに設定しますか"), std::string::npos);
  DropOn(kNetPrinter, second);
  AnswerBox(IDYES);
  EXPECT_TRUE(WaitUntil([&] { return !FileText(log_).empty(); }))
      << "nothing printed after the question was answered Yes";
  // Every document the list took has been handed to the shell, and every printing program
  // it started has ended: the log holds all there is to print.
  EXPECT_TRUE(WaitUntil([&] {
    const int waiting = DumpNumber(Dump(), "waiting");
    return Seen(waiting == 0) << waiting << " documents wait for the shell";
  }));
  EXPECT_TRUE(WaitUntil([] { return !test::ProcessRuns("print_verb_logger.exe"); }))
      << "a printing program still runs";
  EXPECT_EQ(FileText(log_), std::string(kNetPrinter) + "|\"" + second + "\"\r\n");

  // A document whose type has no print verb is refused with a message naming it.
  DeleteFileA(log_.c_str());
  DropOn(kNetPrinter, no_verb);
  const std::string message = AnswerBox(IDOK);
  EXPECT_NE(message.find("印刷の機能が登録されていない"), std::string::npos) << message;
  EXPECT_NE(message.find("notes.zpnv"), std::string::npos) << message;
  Settle();
  EXPECT_EQ(DumpNumber(Dump(), "waiting"), 0);
  EXPECT_EQ(FileText(log_), "");
  Spooler(std::string("default \"") + kXkdPrinter + "\"");
}

TEST_F(PrinterListTest, SettingsSurviveARestartAndASecondStartRestoresTheFirstWindow) {
  SHDeleteKeyA(HKEY_CURRENT_USER, kListKey);
  ASSERT_NE(Start(), nullptr) << list_.Output();
  ASSERT_TRUE(WaitUntil([&] { return !ItemLine(Dump(), kXkdPrinter).empty(); }, kStatusMs))
      << kXkdPrinter << " is not listed: " << Dump();
  MoveWindow(frame_, 40, 50, 520, 300, TRUE);
  Command(32110);  // hides the printer toolbar
  Command(32000);  // large icons
  Command(32772);  // automatic arrangement off
  // The user moves the job-language printer's icon.
  const int xkd = RowOf(kXkdPrinter);
  ASSERT_GE(xkd, 0);
  SendMessageA(view_, LVM_SETITEMPOSITION, xkd, MAKELPARAM(210, 130));
  Settle();
  const std::string moved = Field(ItemLine(Dump(), kXkdPrinter), "at");
  long x = 0, y = 0;
  ASSERT_EQ(std::sscanf(moved.c_str(), "%ld,%ld", &x, &y), 2) << moved;
  Close();
  DWORD type = 0, position[2] = {}, size = sizeof position;
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER,
                              (std::string(kListKey) + "\\Settings-" + kXkdPrinter).c_str(),
                              "ItemPosition", &type, position, &size),
            0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(static_cast<long>(position[0]), x);
  EXPECT_EQ(static_cast<long>(position[1]), y);

  ASSERT_NE(Start(), nullptr) << list_.Output();
  ASSERT_TRUE(WaitUntil([&] { return !ItemLine(Dump(), kXkdPrinter).empty(); }, kStatusMs))
      << kXkdPrinter << " is not listed: " << Dump();
  // The icon keeps its place once the list has drawn itself and taken the engine's re-reads
  // of the printers (the port comes with one of them): a list control that lays its icons
  // out at its first drawing must not move it back to an arranged place.
  const int row = RowOf(kXkdPrinter);
  ASSERT_GE(row, 0);
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string port = test::ListViewText(view_, row, 2);
        return Seen(port == "LPT1:") << "the row's port \"" << port << "\"";
      },
      kStatusMs));
  RedrawWindow(view_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  Settle();
  const std::string dump = Dump();
  EXPECT_EQ(Field(ItemLine(dump, kXkdPrinter), "at"), moved) << dump;
  EXPECT_EQ(DumpNumber(dump, "view"), 0) << dump;
  EXPECT_EQ(DumpNumber(dump, "auto"), 0) << dump;
  EXPECT_EQ(dump.substr(0, 15), "bars 0 1 1 1 1\n") << dump;
  RECT at = {};
  GetWindowRect(frame_, &at);
  EXPECT_EQ(at.left, 40);
  EXPECT_EQ(at.top, 50);
  EXPECT_EQ(at.right - at.left, 520);
  EXPECT_EQ(at.bottom - at.top, 300);

  // A second start brings the minimised first window back and ends.
  ShowWindow(frame_, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(frame_));
  EXPECT_EQ(test::RunProgram("QNlist.exe", ""), 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(frame_); }))
      << "the second start did not bring the minimized window back";
  EXPECT_EQ(test::WaitForWindow(nullptr, kTitle, 100), frame_);
}

// A printer that appears while the list is open is placed where its stored position says,
// as the printers listed at the start are.
TEST_F(PrinterListTest, APrinterAddedLaterTakesItsStoredPosition) {
  constexpr char kLatePrinter[] = "List Late";
  SHDeleteKeyA(HKEY_CURRENT_USER, kListKey);
  const DWORD stored[2] = {300, 140};
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER,
                               (std::string(kListKey) + "\\Settings-" + kLatePrinter).c_str(),
                               "ItemPosition", REG_BINARY, stored, sizeof stored),
            0);
  ASSERT_NE(Start(), nullptr) << list_.Output();
  ASSERT_TRUE(WaitUntil([&] { return !ItemLine(Dump(), kXkdPrinter).empty(); }, kStatusMs))
      << kXkdPrinter << " is not listed: " << Dump();
  Command(32000);  // large icons
  Command(32772);  // automatic arrangement off
  ASSERT_EQ(DumpNumber(Dump(), "auto"), 0);
  Spooler(std::string("add-printer \"") + kLatePrinter + "\" \"" + kXkdDriver + "\" LPT1:");
  const ::testing::AssertionResult listed = WaitItem(
      kLatePrinter, [](const std::string& line) { return !line.empty(); }, kStatusMs);
  const std::string line = ItemLine(Dump(), kLatePrinter);
  Spooler(std::string("remove-printer \"") + kLatePrinter + "\"");
  ASSERT_TRUE(listed);
  EXPECT_EQ(Field(line, "at"), "300,140") << line;
}

// The manager ends a printer's monitoring (ZXN_CLOSE, as it does for every printer when it
// stops): the printer's row goes instead of showing a state that no longer changes. The
// engine still watches the printer here, and a notice of it posted after the close brings
// the row back: the close comes once the network printer's record has all it gets at the
// start (its status, its port, and the options text of the property read the list asks for
// once the port is known), so that no notice of it follows, however late a busy machine
// brings them.
TEST_F(PrinterListTest, ThePrintersRowGoesWhenItsMonitoringEnds) {
  ASSERT_NE(Start(), nullptr) << list_.Output();
  auto ready = [](const std::string& line) { return Field(line, "flags") == "0x0"; };
  ASSERT_TRUE(WaitItem(kXkdPrinter, ready, kStatusMs)) << Dump();
  ASSERT_TRUE(WaitItem(kNetPrinter, ready, kStatusMs)) << Dump();
  std::string port, options;
  ASSERT_TRUE(WaitUntil([&] {
    const int row = RowOf(kNetPrinter);
    port = row < 0 ? "" : test::ListViewText(view_, row, 2);
    options = row < 0 ? "" : test::ListViewText(view_, row, 5);
    return !port.empty() && !options.empty();
  }, kStatusMs)) << "port \"" << port << "\", options \"" << options << "\"";
  // Posted, as the manager posts it: behind the notices the manager posted before it (the
  // engine still watches the printer here, and a status notice would bring a row back).
  PostMessageA(view_, ZXN_CLOSE, GlobalAddAtomA(kNetPrinter) + 0x10000, 0);
  std::string dump;
  EXPECT_TRUE(WaitUntil([&] { return ItemLine(dump = Dump(), kNetPrinter).empty(); })) << dump;
  EXPECT_NE(ItemLine(dump, kXkdPrinter), "") << dump;
}

// The engine's rescan adds a printer while the list's registration still waits in the
// manager's queue: the list's first rebuild did not see the printer and the addition's notice
// went to the windows registered then. The list learns of the printer from its next notice.
TEST_F(PrinterListTest, APrinterAddedWhileTheListsRegistrationWaitsIsListed) {
  constexpr char kRescanPrinter[] = "List Rescan";
  ui::MonitoringLibrary library;
  const ui::MonitoringBinding binding = library.Bind(test::ProgramFolder(), "ZP2api.dll");
  ASSERT_NE(library.module(), nullptr);
  ASSERT_TRUE(binding == ui::MonitoringBinding::kBound);
  const ZX_MonitoringFunctions& zx = library.table();
  ASSERT_NE(Start(), nullptr) << list_.Output();
  ASSERT_TRUE(WaitUntil([&] { return !ItemLine(Dump(), kXkdPrinter).empty(); }, kStatusMs))
      << kXkdPrinter << " is not listed: " << Dump();

  // The list's registration is taken back, so that the rescan happens before it arrives.
  zx.ZX_CancelNotify(nullptr, view_);
  Spooler(std::string("add-printer \"") + kRescanPrinter + "\" \"" + kXkdDriver + "\" LPT1:");
  const ::testing::AssertionResult monitored = WaitUntil(
      [&] {
        DWORD needed = 0;
        const int answer = zx.ZX_GetPrinter(kRescanPrinter, 1, nullptr, 0, &needed);
        return Seen(answer == -122) << "the engine answers " << answer << " for the new printer";
      },
      kStatusMs, 250);
  const bool missed = ItemLine(Dump(), kRescanPrinter).empty();
  // The registration arrives after the rescan: the manager tells the list of the printers
  // it monitors then, with no other notice about the new printer.
  zx.ZX_RequestNotify(nullptr, view_);
  const bool listed = monitored && WaitItem(kRescanPrinter, [](const std::string& line) {
    return !line.empty();
  }, kStatusMs);
  Spooler(std::string("remove-printer \"") + kRescanPrinter + "\"");
  library.Free();
  ASSERT_TRUE(monitored);
  EXPECT_TRUE(missed) << "the list showed the printer before its registration arrived";
  EXPECT_TRUE(listed) << Dump();
}

}  // namespace
}  // namespace zp
