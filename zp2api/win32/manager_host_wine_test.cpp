// The whole road of a printer's status under Wine: simulated printers of the three kinds
// (the job-language printer on LPT1, the control-protocol network printer, the SNMP network
// printer), the agent service watching their queues on the stand-in spooler, and
// manager_host.exe running the manager engine through
// ZX_RelayMessage with QNapi loaded by the engine's agent link. Client windows of this
// process register through the client API, as the status monitor does: they hear a
// simulator's status change and find it in the printer's record, see a printer added to
// the spooler without a broadcast, keep hearing after the agent restarts, and a client
// window that never takes its messages delays none of this.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/win32/registry_values.h"
#include "qnlmc/win32/link_entry_points.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/client_api_fixture.h"
#include "tests/support/win32/client_windows.h"
#include "tests/support/win32/simulated_road.h"
#include "tests/support/win32/simulated_snmp_printer.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/win32/window_test_fixture.h"
#include "contracts/win32/zp2api.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::AgentService;
using test::ChildProcess;
using test::ProgramPath;
using test::RegisterPortMonitor;
using test::Spooler;
using test::SpoolerOutput;
using test::XkdControl;

constexpr char kXkdPrinter[] = "Host Xkd";
constexpr char kNetPrinter[] = "Host Net";
constexpr char kSnmpPrinter[] = "Host Snmp";
constexpr char kAddedPrinter[] = "Host Added";
constexpr char kXkdDriver[] = "ZP Host Xkd Driver";
constexpr char kNetDriver[] = "ZP Host Net Driver";
constexpr char kSnmpDriver[] = "ZP Host Snmp Driver";
// The longest polling interval of the engine (a slow computer), and its timer.
constexpr DWORD kLongestPollMs = 20000 + 3000;
// The agent reads the job-language port's status reports every 20 s (its default polling
// level); the engine passes a report on at once.
constexpr DWORD kXkdReportMs = 20000 + 10000;
// The agent polls an SNMP printer with a known status every 20 s (its default polling
// level); the engine passes the answer on at once.
constexpr DWORD kSnmpPollMs = 20000 + 10000;
// The agent polls a control-protocol printer 30 s after its last answer (its default
// polling level), on its 3-second timer.
constexpr DWORD kDqtpPollMs = 30000 + 3000;

class ManagerHostTest : public test::ClientApiTest {
 protected:
  struct Notice {
    UINT message;
    std::string printer;
    LPARAM lparam;
    DWORD at;
  };
  // Waits for a notice to the client window whose printer is printer and, when code is
  // given, whose LPARAM is code: one that came earlier counts as well (it is used up). A
  // failure lists the notices heard.
  ::testing::AssertionResult WaitNotice(UINT message, const std::string& printer, DWORD timeout_ms,
                                        const LPARAM* code = nullptr) {
    const DWORD start = GetTickCount();
    for (;;) {
      for (size_t i = 0; i < notices_.size(); ++i) {
        const Notice& n = notices_[i];
        if (n.message == message && n.printer == printer && (code == nullptr || n.lparam == *code)) {
          notices_.erase(notices_.begin() + static_cast<ptrdiff_t>(i));
          return ::testing::AssertionSuccess();
        }
      }
      if (GetTickCount() - start >= timeout_ms) {
        ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                             << "no notice " << message << " for " << printer;
        if (code != nullptr) failure << " with " << *code;
        return failure << " in " << timeout_ms << " ms; heard (at, notice, printer, lparam):\n"
                       << Seen();
      }
      MSG m;
      if (!PeekMessageA(&m, client_, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        continue;
      }
      if (m.message < kZxFirstMessage || m.message > kZxLastNotice) {
        DispatchMessageA(&m);
        continue;
      }
      char name[210] = {};
      int size = sizeof name;
      WPARAM wparam = m.wParam;
      zx_.ZX_MakeStringFromWPARAM(&wparam, name, &size);
      notices_.push_back(Notice{m.message, name, m.lParam, GetTickCount()});
      all_.push_back(notices_.back());
    }
  }
  std::string Seen() const {
    std::string text;
    for (const Notice& n : all_)
      text += std::to_string(n.at) + " " + std::to_string(n.message) + " " + n.printer + " " +
              std::to_string(n.lparam) + "\n";
    return text;
  }
  // The status code the printer's record holds; -1 when it cannot be read.
  long RecordStatus(const char* printer, DWORD* flags = nullptr) {
    DWORD status_flags = 0, code = 0;
    if (zx_.ZX_GetStatus(printer, &status_flags, &code) != 0) return -1;
    if (flags != nullptr) *flags = status_flags;
    return static_cast<long>(code);
  }
  // The client hears the status code, and the record then holds it with the status flags
  // that the agent derives from the code and the printer's online state.
  ::testing::AssertionResult StatusArrives(const char* printer, LPARAM code, DWORD flags,
                                           DWORD timeout_ms) {
    ::testing::AssertionResult heard = WaitNotice(ZXN_STATUS_CHANGED, printer, timeout_ms, &code);
    if (!heard) return heard;
    DWORD held = 0;
    const long held_code = RecordStatus(printer, &held);
    EXPECT_EQ(held, flags) << printer << " status " << held_code;
    return test::Seen(held_code == code && held == flags)
           << printer << "'s record holds status " << held_code << ", flags 0x" << std::hex << held;
  }

  std::vector<Notice> notices_;  // heard, not yet waited for
  std::vector<Notice> all_;
};

TEST_F(ManagerHostTest, StatusTravelsFromSimulatedPrintersToClientWindows) {
  ASSERT_NE(XkdControl(R"({"cmd":"silent","on":false})").find("\"ok\": true"), std::string::npos)
      << "no simulated job-language printer";
  ASSERT_EQ(test::SnmpControl(std::string("set ") + test::kSnmpOnlineOid + " integer 3"), "ok")
      << "no simulated SNMP printer";
  ASSERT_EQ(test::SnmpControl(std::string("set ") + test::kSnmpStatusOid + " integer 10000"), "ok");

  test::AddSimulatedPrinters(
      {kXkdPrinter, kXkdDriver, kNetPrinter, kNetDriver, "ZP Host Network Monitor", nullptr});
  // Each printer starts in a state whose status flags have bits: the job-language printer
  // ready but offline, the network printer ready and online.
  XkdControl(R"({"cmd":"status","code":10000,"online":false})");
  test::ReadySimulatedNetPrinter(10000);
  test::AddSimulatedSnmpPrinter(kSnmpPrinter, kSnmpDriver, "ZP Host SNMP Monitor");

  AgentService agent;
  ASSERT_TRUE(agent.Start());
  ChildProcess host;
  const HWND manager = test::StartManagerHost(&host);
  ASSERT_NE(manager, nullptr) << host.Output();

  // A window that never takes its notices registers first, for every printer.
  test::HungWindow hung;
  ASSERT_EQ(zx_.ZX_RequestNotify(nullptr, hung.window()), 0);
  ASSERT_EQ(zx_.ZX_RequestNotify(nullptr, client_), 0);

  // The agent reports each printer's status; the record holds it, with the flags of the
  // agent's first status, when the client hears.
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 10000, 0x2080, 60000));
  EXPECT_TRUE(StatusArrives(kNetPrinter, 10000, 0x2000, 60000));
  EXPECT_TRUE(StatusArrives(kSnmpPrinter, 10000, 0x2000, 60000));
  // A change at a simulator is heard within the polling interval of its device.
  XkdControl(R"({"cmd":"status","code":40021,"online":false})");
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 40021, 0x500082, kXkdReportMs + test::kHungMs));
  dqtp::SimControl(R"({"cmd": "status", "code": 40010, "online": 0, "errors": [40010]})");
  EXPECT_TRUE(StatusArrives(kNetPrinter, 40010, 0x100082, kLongestPollMs + test::kHungMs));
  ASSERT_EQ(test::SnmpControl(std::string("set ") + test::kSnmpStatusOid + " integer 15001"), "ok");
  EXPECT_TRUE(StatusArrives(kSnmpPrinter, 15001, 0x80020000, kSnmpPollMs + test::kHungMs));

  // A printer added to the spooler, without a broadcast, appears within a polling interval.
  Spooler(std::string("add-printer \"") + kAddedPrinter + "\" \"" + kXkdDriver + "\" LPT1:");
  EXPECT_TRUE(WaitNotice(ZXN_PRINTER_ADDED, kAddedPrinter, kLongestPollMs + test::kHungMs));
  EXPECT_GE(RecordStatus(kAddedPrinter), 0);

  // The agent restarts: the engine opens its printers again and hears the next change.
  notices_.clear();
  ASSERT_TRUE(agent.Stop());
  ASSERT_TRUE(agent.Start());
  XkdControl(R"({"cmd":"status","code":10023,"online":true})");
  EXPECT_TRUE(StatusArrives(kXkdPrinter, 10023, 0x2000, 90000));
  dqtp::SimControl(R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})");
  EXPECT_TRUE(StatusArrives(kNetPrinter, 10001, 0x0, kLongestPollMs + test::kHungMs));
  test::SnmpControl(std::string("set ") + test::kSnmpStatusOid + " integer 10000");
  EXPECT_TRUE(StatusArrives(kSnmpPrinter, 10000, 0x2000, 60000));

  // The manager window closes: the engine stops and tells the windows.
  PostMessageA(manager, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitNotice(ZXN_CLOSE, kXkdPrinter, test::kHungMs));
  EXPECT_EQ(host.Finish(), 0) << host.Output();

  test::RestoreSimulatedPrinters();
  if (HasFailure()) std::printf("notices (tick message printer lparam):\n%s", Seen().c_str());
}


// The jobs of a user's print under Wine: a spooler job followed from its addition to its
// end, a printer-side job of the control-protocol printer that ends with the job-end popup
// (QNstsmsg's window read back and kept as a screenshot), job control checked for the
// job's owner in the engine, and pause, resume and purge through ZX_SetPrinter reaching
// the stand-in spooler.
constexpr char kJobsPrinter[] = "Jobs Net";
constexpr char kPopupClass[] = "Zerapath_QNstsmsg_Class";
constexpr char kPreferenceKey[] = "Software\\Kelvo\\Zerapath\\QNstmon";
constexpr int kPopupTextId = 1000;

// The printer-side jobs a test adds at the simulated printer, removed there when the test
// ends, passed or failed: a later run of the program against the same printer (a repeated
// run) would otherwise hear them added when it registers, before its own jobs.
class SimJobs {
 public:
  SimJobs() = default;
  SimJobs(const SimJobs&) = delete;
  SimJobs& operator=(const SimJobs&) = delete;
  ~SimJobs() {
    for (uint32_t job : added_)
      dqtp::SimControl(R"({"cmd": "remove_job", "job": )" + std::to_string(job) + "}");
  }
  // Adds a job (the command's JSON); its id, or 0 when the printer refused it.
  uint32_t Add(const std::string& json) {
    const std::string reply = dqtp::SimControl(json);
    const size_t at = reply.find("\"job\": ");
    if (at == std::string::npos) return 0;
    const uint32_t job = static_cast<uint32_t>(std::stoul(reply.substr(at + 7)));
    added_.push_back(job);
    return job;
  }

 private:
  std::vector<uint32_t> added_;
};

void SetUserText(const char* name, const char* value) {
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, kPreferenceKey, name, REG_SZ, value,
                               static_cast<DWORD>(std::strlen(value) + 1)),
            0);
}

// The popup's text control once it holds its text: the window of the popup's class exists
// before the dialog inside it has made its controls.
HWND PopupText(HWND popup) {
  HWND text = nullptr;
  test::WaitUntil([&] {
    text = test::FindDescendant(popup, kPopupTextId);
    return text != nullptr && !test::TextOf(text).empty();
  }, test::kHungMs);
  return text;
}

TEST_F(ManagerHostTest, JobsAreFollowedToTheirEndAndControlledForTheirOwner) {
  char user[257] = {};
  DWORD user_size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &user_size));
  test::ReadySimulatedNetPrinter(10001);
  SimJobs sim_jobs;
  Spooler("reset");
  const std::string net_port =
      test::AddSimulatedNetPrinter(kJobsPrinter, kNetDriver, "ZP Host Network Monitor");
  const std::string quoted = std::string("\"") + kJobsPrinter + "\"";
  SetUserText("PrintedMsg", "on");
  SetUserText("PrintingRun", "off");
  // The printer's status monitor is open: a top-level window with its title.
  HWND status_monitor = CreateWindowExA(0, "STATIC", "Zerapath (Jobs Net)", WS_OVERLAPPED, 0, 0,
                                        10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(status_monitor, nullptr);

  AgentService agent;
  ASSERT_TRUE(agent.Start());
  ChildProcess host;
  const HWND manager = test::StartManagerHost(&host);
  ASSERT_NE(manager, nullptr) << host.Output();
  ASSERT_EQ(zx_.ZX_RequestNotify(kJobsPrinter, client_), 0);
  EXPECT_TRUE(StatusArrives(kJobsPrinter, 10001, 0x0, 60000));

  // A spooler job, added and advanced to its end.
  std::string id_text = SpoolerOutput("add-job " + quoted + " report.txt " + user);
  const DWORD spooler_job = std::strtoul(id_text.c_str(), nullptr, 10);
  ASSERT_NE(spooler_job, 0u) << id_text;
  EXPECT_TRUE(WaitNotice(ZXN_JOB_ADDED, kJobsPrinter, test::kHungMs));
  ZX_JOB_INFO_1 job{};
  DWORD needed = 0;
  ASSERT_EQ(zx_.ZX_GetJob(kJobsPrinter, spooler_job, 1, reinterpret_cast<BYTE*>(&job), sizeof job,
                          &needed),
            0);
  EXPECT_STREQ(job.document, "report.txt");
  EXPECT_STREQ(job.user_name, user);
  // Spooling, queued, printing, printed.
  for (int step = 0; step < 3; ++step)
    Spooler("advance-job " + quoted + " " + std::to_string(spooler_job));
  EXPECT_TRUE(WaitNotice(ZXN_JOB_CHANGED, kJobsPrinter, test::kHungMs));
  Spooler("advance-job " + quoted + " " + std::to_string(spooler_job));  // gone
  EXPECT_TRUE(WaitNotice(ZXN_JOB_DELETED, kJobsPrinter, test::kHungMs));
  DWORD count = 99;
  EXPECT_EQ(zx_.ZX_GetJobCount(kJobsPrinter, &count), 0);
  EXPECT_EQ(count, 0u);

  // A printer-side job of this user: fetched, printing, printed; the popup tells the user.
  const uint32_t own_job = sim_jobs.Add(
      std::string(R"({"cmd": "add_job", "name": "report.txt", "state": 4, "user": ")") + user +
      "\"}");
  ASSERT_NE(own_job, 0u);
  EXPECT_TRUE(WaitNotice(ZXN_DEVJOB_ADDED, kJobsPrinter, test::kHungMs));
  ZX_DEVJOB_INFO_4 device_job{};
  EXPECT_EQ(zx_.ZX_GetJob(kJobsPrinter, own_job, 4, reinterpret_cast<BYTE*>(&device_job),
                          sizeof device_job, &needed),
            0);
  EXPECT_STREQ(device_job.owner, user);
  dqtp::SimControl(R"({"cmd": "job_state", "job": )" + std::to_string(own_job) +
                   R"(, "state": 9, "reason": 21})");
  HWND popup = test::WaitForWindow(kPopupClass, nullptr, test::kHungMs);
  ASSERT_NE(popup, nullptr) << Seen();
  EXPECT_EQ(test::TextOf(popup), "Zerapath 印刷終了通知");
  HWND text = PopupText(popup);
  ASSERT_NE(text, nullptr);
  const std::string notice = test::TextOf(text);
  EXPECT_EQ(notice.rfind("印刷を終了しました。(", 0), 0u) << notice;
  EXPECT_NE(notice.find(std::string("ﾄﾞｷｭﾒﾝﾄ：\treport.txt\r\nﾕｰｻﾞ：\t") + user + "\r\n"
                        "ﾌﾟﾘﾝﾀ：\tJobs Net\r\n"),
            std::string::npos)
      << notice;
  EXPECT_FALSE(test::SaveScreenshot("screenshots", "job_end_popup").empty());
  PostMessageA(popup, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test::WaitUntil([&] { return !IsWindow(popup); }, test::kHungMs))
      << "the popup stayed after WM_CLOSE";
  // The printer keeps the printed job in its list: its entry shows it printed, and the
  // agent's later reports of it start no second popup.
  EXPECT_EQ(zx_.ZX_GetJob(kJobsPrinter, own_job, 4, reinterpret_cast<BYTE*>(&device_job),
                          sizeof device_job, &needed),
            0);
  EXPECT_EQ(device_job.values[0], 0x1000000u);

  // A spooler job that the print monitor reports failed, through the print-monitor link.
  id_text = SpoolerOutput("add-job " + quoted + " fails.txt " + user);
  const DWORD failing_job = std::strtoul(id_text.c_str(), nullptr, 10);
  EXPECT_TRUE(WaitNotice(ZXN_JOB_ADDED, kJobsPrinter, test::kHungMs));
  HMODULE link = LoadLibraryA(ProgramPath("QNLMC.dll").c_str());
  ASSERT_NE(link, nullptr);
  auto get_link = reinterpret_cast<QN_LMGetEntryPointsFn>(
      reinterpret_cast<void*>(GetProcAddress(link, "QN_LMGetEntryPoints")));
  ASSERT_NE(get_link, nullptr);
  QNLMEntryPoints link_table{};
  ASSERT_EQ(get_link(kLinkEntryPointsVersion, sizeof link_table, &link_table), 0);
  EXPECT_EQ(link_table.LinkPortJobEvent(kJobsPrinter, net_port.c_str(),
                                        static_cast<LONG>(failing_job), 0x20000000, 0, 0),
            0);
  popup = test::WaitForWindow(kPopupClass, nullptr, test::kHungMs);
  ASSERT_NE(popup, nullptr) << Seen();
  text = PopupText(popup);
  ASSERT_NE(text, nullptr);
  const std::string failed = test::TextOf(text);
  EXPECT_EQ(failed.rfind("印刷に失敗しました。(", 0), 0u) << failed;
  EXPECT_NE(failed.find("ﾄﾞｷｭﾒﾝﾄ：\tfails.txt\r\n"), std::string::npos) << failed;
  PostMessageA(popup, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test::WaitUntil([&] { return !test::ProcessRuns("QNstsmsg.exe"); }))
      << "the popup's program runs on after WM_CLOSE";
  FreeLibrary(link);

  // Another user's printer-side job: refused by the client API and by the engine itself.
  const uint32_t other_job =
      sim_jobs.Add(R"({"cmd": "add_job", "name": "other.txt", "state": 5})");
  ASSERT_NE(other_job, 0u);
  EXPECT_TRUE(WaitNotice(ZXN_DEVJOB_ADDED, kJobsPrinter, test::kHungMs));
  EXPECT_EQ(zx_.ZX_SetJob(kJobsPrinter, other_job, 4, 3, 0), -5);
  const uint32_t cancelled = sim_jobs.Add(
      std::string(R"({"cmd": "add_job", "name": "mine.txt", "state": 5, "user": ")") + user +
      "\"}");
  EXPECT_TRUE(WaitNotice(ZXN_DEVJOB_ADDED, kJobsPrinter, test::kHungMs));
  // The agent reports every job of the printer's list at each of its polls, the printed
  // one too: the reports of the printed job after its popup start no second popup (a
  // popup program runs from the report on). The printer sees a poll begun from here on
  // (its job list read, then the events registered again); a status change it sends after
  // that reaches the engine behind the poll's report, so once the client hears it the
  // report has been taken.
  dqtp::SimControl(R"({"cmd": "clear_log"})");
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        const std::string log = dqtp::SimControl(R"({"cmd": "log"})");
        const size_t listed = log.find("\"op\": 53,");
        return test::Seen(listed != std::string::npos &&
                          log.find("\"op\": 8,", listed) != std::string::npos)
               << "no poll of the printer's jobs since the two jobs came";
      },
      kDqtpPollMs + test::kHungMs, 200));
  dqtp::SimControl(R"({"cmd": "status", "code": 10000, "online": 1, "errors": []})");
  const LPARAM marker_status = 10000;
  EXPECT_TRUE(WaitNotice(ZXN_STATUS_CHANGED, kJobsPrinter, test::kHungMs, &marker_status));
  EXPECT_FALSE(test::ProcessRuns("QNstsmsg.exe")) << "a second popup";
  const ATOM atom = GlobalAddAtomA(kJobsPrinter);
  ASSERT_TRUE(PostMessageA(manager, ZXM_DEVJOB_CANCEL, atom + 0x10000, other_job));
  // This user's own job is cancelled at the printer. Its cancel is posted to the engine
  // after the refused one and goes the same way: once it is done the other has been taken,
  // and its job is still there.
  EXPECT_GE(zx_.ZX_SetJob(kJobsPrinter, cancelled, 4, 3, 0), 0);
  EXPECT_TRUE(WaitNotice(ZXN_DEVJOB_DELETED, kJobsPrinter, test::kHungMs));
  EXPECT_EQ(zx_.ZX_GetJob(kJobsPrinter, cancelled, 4, reinterpret_cast<BYTE*>(&device_job),
                          sizeof device_job, &needed),
            -87);
  EXPECT_EQ(zx_.ZX_GetJob(kJobsPrinter, other_job, 4, reinterpret_cast<BYTE*>(&device_job),
                          sizeof device_job, &needed),
            0);

  // Pause, resume and purge reach the stand-in spooler; the engine reads the pause back.
  const std::string show = "show " + quoted;
  DWORD flags = 0, code = 0;
  EXPECT_GE(zx_.ZX_SetPrinter(kJobsPrinter, 1), 0);
  EXPECT_NE(SpoolerOutput(show).find("status 0x1 "), std::string::npos) << SpoolerOutput(show);
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        const int read = zx_.ZX_GetStatus(kJobsPrinter, &flags, &code);
        return test::Seen(read == 0 && (flags & 1) != 0)
               << "the status read answers " << read << ", flags 0x" << std::hex << flags;
      },
      test::kHungMs));
  EXPECT_GE(zx_.ZX_SetPrinter(kJobsPrinter, 2), 0);
  EXPECT_NE(SpoolerOutput(show).find("status 0x0 "), std::string::npos) << SpoolerOutput(show);
  SpoolerOutput("add-job " + quoted + " one.txt");
  SpoolerOutput("add-job " + quoted + " two.txt");
  EXPECT_TRUE(WaitNotice(ZXN_JOB_ADDED, kJobsPrinter, test::kHungMs));
  EXPECT_GE(zx_.ZX_SetPrinter(kJobsPrinter, 3), 0);
  EXPECT_NE(SpoolerOutput(show).find(" jobs 0"), std::string::npos) << SpoolerOutput(show);
  EXPECT_TRUE(WaitNotice(ZXN_JOB_DELETED, kJobsPrinter, test::kHungMs));

  zx_.ZX_CancelNotify(kJobsPrinter, client_);
  PostMessageA(manager, WM_CLOSE, 0, 0);
  EXPECT_EQ(host.Finish(), 0) << host.Output();
  DestroyWindow(status_monitor);
  DeleteRegistryValue(HKEY_CURRENT_USER, kPreferenceKey, "PrintedMsg");
  DeleteRegistryValue(HKEY_CURRENT_USER, kPreferenceKey, "PrintingRun");
  if (HasFailure()) std::printf("notices (tick message printer lparam):\n%s", Seen().c_str());
}

}  // namespace
}  // namespace zp
