#include "zp2api/portable/job_tracking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "base/portable/byte_io.h"
#include "contracts/portable/client_records.h"
#include "zp2api/tests/fake_job_services.h"
#include "zp2api/tests/fake_monitor_services.h"

namespace zp {
namespace {

namespace js = job_status;
using Messages = std::vector<uint32_t>;

constexpr WindowId kManager = 100;
constexpr WindowId kClient = 1;

// A whole printer record in memory, read and written as the shared record is.
class WholeRecord : public MonitorRecordStore {
 public:
  WholeRecord() : r(std::make_unique<ZX_PrinterRecord>()) { std::memset(r.get(), 0, sizeof *r); }
  bool Update(const std::function<void(MonitorRecord&)>& change) override {
    MonitorRecord f;
    f.selected_port = FieldText(r->selected_port);
    f.category = r->category;
    f.status_flags = r->status_flags;
    f.status_code = r->status_code;
    f.device_job_count = r->device_job_count;
    change(f);
    StoreFieldText(r->selected_port, sizeof r->selected_port, f.selected_port);
    r->status_flags = f.status_flags;
    r->status_code = f.status_code;
    r->device_job_count = f.device_job_count;
    return true;
  }
  bool UpdateWhole(const std::function<void(ZX_PrinterRecord&)>& change) override {
    if (refuse) return false;
    change(*r);
    return true;
  }
  std::unique_ptr<ZX_PrinterRecord> r;
  bool refuse = false;
};

class NoticeStrings : public LibraryStrings {
 public:
  std::optional<std::string> Load(uint32_t id) override {
    switch (id) {
      case 16: return "PRINTED.";
      case 17: return "FAILED.";
      case 22: return "doc:\t%s\r\n";
      case 23: return "user:\t%s\r\n";
      case 24: return "printer:\t%s\r\n";
      case 25: return "server:\t%s\r\n";
      case 26: return "port:\t%s";
    }
    return std::nullopt;
  }
};

SpoolerJobValues Job(uint32_t id, const char* user, uint32_t status, uint32_t position) {
  SpoolerJobValues job;
  job.id = id;
  job.user = user;
  job.document = "doc" + std::to_string(id);
  job.status = status;
  job.position = position;
  return job;
}

// An agent job record of level 4.
std::vector<uint8_t> AgentRecord(uint32_t id, const char* owner, const char* document,
                                 uint32_t state) {
  std::vector<uint8_t> record(kAgentJobRecordSize, 0);
  StoreLe32(record.data(), id);
  std::memcpy(record.data() + 4, "HOST", 4);
  std::memcpy(record.data() + 20, owner, std::strlen(owner));
  std::memcpy(record.data() + 41, document, std::strlen(document));
  StoreLe32(record.data() + 76, state);
  StoreLe16(record.data() + 100, 2026);
  return record;
}

class JobTrackingTest : public ::testing::Test, public FakeMonitorWorld {
 protected:
  JobTrackingTest()
      : programs(&session, &strings_, "HOST", "alice", kSystemWindows95),
        tracker(JobTrackingServices{&job_spooler, &job_agent, &atoms, &programs, &windows, &ports,
                                    &clock, kManager,
                                    [](const RecordTime& t) {
                                      RecordTime local = t;
                                      local.hour = static_cast<uint16_t>(t.hour + 9);
                                      return local;
                                    }}) {
    windows.live = {kManager, kClient};
    MonitorServices services = Services(kManager);
    services.jobs = &tracker;
    SpoolerPrinter info;
    info.name = "Laser";
    info.attributes = kAttributeMonitored;
    info.monitor_command = "QNstmon.exe";
    monitor = std::make_unique<PrinterMonitor>(services, info);
    monitor->AttachRecord(record);
  }
  void Register(uint32_t category) {
    record->r->category = category;
    ports.setting = "LPT1:";
    StoreFieldText(record->r->selected_port, sizeof record->r->selected_port, "LPT1:");
    ASSERT_EQ(monitor->AddWindow(kClient), 1);
    windows.posts.clear();
  }
  Messages Take() {
    Messages m = windows.MessagesTo(kClient);
    windows.posts.clear();
    return m;
  }
  void Event(uint32_t job, const char* port, uint32_t state) {
    monitor->OnNotification(monitor->agent_handle(), port, kEventJob, job, state, 0, nullptr);
  }
  void Reply(uint32_t id, const char* owner, uint32_t state, const char* document = "report.txt") {
    std::vector<uint8_t> r = AgentRecord(id, owner, document, state);
    tracker.OnDeviceJobRecord(*monitor, 0, "LPT1:", 4, r.data());
  }
  // The agent service stops and starts: its job records start afresh, the engine's entries
  // go, the link is opened again and the port chosen again.
  void RestartAgent() {
    for (uint32_t kind : {kAgentStopping, kAgentStarted})
      monitor->OnNotification(monitor->agent_handle(), nullptr, kEventAgent, 0, kind, 0, nullptr);
    monitor->Reopen();
    StoreFieldText(record->r->selected_port, sizeof record->r->selected_port, "LPT1:");
  }

  FakeJobSpooler job_spooler;
  FakeDeviceJobAgent job_agent;
  FakeJobAtoms atoms;
  FakeSession session;
  NoticeStrings strings_;
  JobEndPrograms programs;
  JobTracker tracker;
  std::shared_ptr<WholeRecord> record = std::make_shared<WholeRecord>();
  std::unique_ptr<PrinterMonitor> monitor;
};

TEST(JobEntries, BrokenDoubleByteCharactersAreDroppedWholeOnesKept) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\x82\xa0z", "\x82\xa0z"},        // lead + trail
      {"a\x82", "a"},                     // lead at the end
      {"\x82\x7f" "b", "\x7f" "b"},       // 0x7F is no trail: the lead goes, 0x7F stays
      {"\x82 \x82\xa0", " \x82\xa0"},     // lead + blank: the lead goes
      {"\xe0\x40\xfc\xfc", "\xe0\x40\xfc\xfc"},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveBrokenDoubleBytes(c.in), c.out) << c.in;
}

TEST(JobEntries, DeviceJobNameSplitsAtTheLastBraceAndReadsHex) {
  std::string port;
  uint32_t job = 0;
  ASSERT_TRUE(ParseDeviceJobName("LPT1:{0x0000002a}", &port, &job));
  EXPECT_EQ(port, "LPT1:");
  EXPECT_EQ(job, 42u);
  ASSERT_TRUE(ParseDeviceJobName("a{b}{FF}", &port, &job));
  EXPECT_EQ(port, "a{b}");
  EXPECT_EQ(job, 255u);
  EXPECT_FALSE(ParseDeviceJobName("LPT1:", &port, &job));
  EXPECT_FALSE(ParseDeviceJobName("LPT1:{0x}", &port, &job));
}

TEST(JobEntries, AgentRecordBecomesAnEntryWithLocalTimes) {
  std::vector<uint8_t> r = AgentRecord(7, "bob", "", 0x1000000);
  DeviceJobEntry e = MakeDeviceJobEntry(r.data(), "NET1:", [](const RecordTime& t) {
    RecordTime local = t;
    local.hour = 9;
    return local;
  });
  EXPECT_EQ(e.job_id, 7u);
  EXPECT_STREQ(e.port_name, "NET1:");
  EXPECT_STREQ(e.machine_name, "HOST");
  EXPECT_STREQ(e.owner, "bob");
  EXPECT_STREQ(e.document, "unknown");
  EXPECT_STREQ(e.data_type, "RAW");
  EXPECT_EQ(e.values[0], 0x1000000u);
  EXPECT_EQ(e.times[0].year, 2026);
  EXPECT_EQ(e.times[1].hour, 9);
}

TEST_F(JobTrackingTest, AdditionsBetweenRefreshesGiveOneNoticeAndASpoolingJobGoesLast) {
  Register(1);
  for (uint32_t id = 1; id <= 5; ++id) job_spooler.jobs.push_back(Job(id, "bob", 0, id));
  job_spooler.jobs.push_back(Job(6, "bob", js::kSpooling, 2));
  tracker.RefreshSpoolerJobs(*monitor);
  EXPECT_EQ(Take(), (Messages{ZXN_JOB_ADDED}));
  EXPECT_EQ(record->r->spooler_job_count, 6u);
  EXPECT_STREQ(record->r->spooler_jobs[2].document, "doc3");
  EXPECT_EQ(record->r->spooler_jobs[5].position, 6u);
  EXPECT_TRUE(session.started.empty());  // nobody's job of this user

  // Two gone, one changed: one notice of each kind.
  job_spooler.jobs.erase(job_spooler.jobs.begin(), job_spooler.jobs.begin() + 2);
  job_spooler.jobs[0].pages_printed = 3;
  tracker.RefreshSpoolerJobs(*monitor);
  Messages m = Take();
  EXPECT_EQ(std::count(m.begin(), m.end(), ZXN_JOB_DELETED), 1);
  EXPECT_EQ(std::count(m.begin(), m.end(), ZXN_JOB_CHANGED), 1);
  EXPECT_EQ(std::count(m.begin(), m.end(), ZXN_JOB_ADDED), 0);
}

TEST_F(JobTrackingTest, OwnNewJobStartsTheStatusMonitorOnlyWhereThePartsAllow) {
  Register(1);
  session.open_monitors.clear();
  job_spooler.jobs = {Job(1, "ALICE", js::kSpooling, 1)};
  tracker.RefreshSpoolerJobs(*monitor);
  EXPECT_EQ(session.started, (std::vector<std::string>{"min \"C:\\ZP\\QNstmon.exe\" Laser"}));

  // Open already, preference off, other user, Windows NT: nothing.
  session.started.clear();
  session.open_monitors = {"Laser"};
  job_spooler.jobs.push_back(Job(2, "HOST", 0, 2));
  tracker.RefreshSpoolerJobs(*monitor);
  session.open_monitors.clear();
  session.preferences["PrintingRun"] = false;
  job_spooler.jobs.push_back(Job(3, "alice", 0, 3));
  tracker.RefreshSpoolerJobs(*monitor);
  session.preferences["PrintingRun"] = true;
  job_spooler.jobs.push_back(Job(4, "carol", 0, 4));
  tracker.RefreshSpoolerJobs(*monitor);
  JobEndPrograms nt(&session, &strings_, "HOST", "alice", kSystemWindowsNT);
  EXPECT_EQ(nt.StartStatusMonitor("Laser", "QNstmon.exe"), 0);
  EXPECT_TRUE(session.started.empty());

  // A failed start is returned to the caller.
  session.start_result = -2;
  JobEndPrograms w95(&session, &strings_, "HOST", "alice", kSystemWindows95);
  EXPECT_EQ(w95.StartStatusMonitor("Laser", "C:\\bin\\QNstmon.exe"), -2);
  EXPECT_EQ(session.started.back(), "min \"C:\\bin\\QNstmon.exe\" Laser");
}

TEST_F(JobTrackingTest, JobPrintedFromTheSpoolerEndsWhenThePrinterReportsIt) {
  Register(1);
  job_spooler.jobs = {Job(9, "alice", js::kPrinting, 1), Job(10, "bob", 0, 2)};
  tracker.RefreshSpoolerJobs(*monitor);
  Event(9, "LPT1:", js::kPrinting | js::kPrintingOnPrinter);
  EXPECT_EQ(record->r->printing_job_id, 9u);
  EXPECT_STREQ(record->r->printing_owner, "alice");
  EXPECT_NE(record->r->status_flags & 0x400, 0u);
  Take();

  // Both leave the spooler: followed with the mark, not dropped.
  job_spooler.jobs.clear();
  tracker.RefreshSpoolerJobs(*monitor);
  Messages m = Take();
  EXPECT_NE(std::find(m.begin(), m.end(), ZXN_JOB_DELETED), m.end());
  {
    std::lock_guard<std::mutex> hold(monitor->jobs().lock);
    ASSERT_EQ(monitor->jobs().tracked.size(), 2u);
    EXPECT_NE(monitor->jobs().tracked[1].entry.status & js::kLeftSpooler, 0u);
  }

  // The printer reports job 9 printed: the popup, the printing fields cleared.
  Event(9, "LPT1:", js::kPrintedOnPrinter);
  EXPECT_EQ(record->r->printing_job_id, 0u);
  EXPECT_EQ(Take(), (Messages{ZXN_JOB_CHANGED, ZXN_STATUS_CHANGED}));
  ASSERT_EQ(session.started.size(), 1u);
  EXPECT_EQ(session.started[0],
            "\"C:\\ZP\\QNstsmsg.EXE\" 0 PRINTED.(2026/12/14 09:05:07)\r\n\r\n"
            "doc:\tdoc9\r\nuser:\talice\r\nprinter:\tLaser\r\nserver:\t\r\nport:\tLPT1:");

  // Job 10 is never reported: dropped once 600 s have passed since its mark.
  clock.now += 600;
  tracker.RefreshSpoolerJobs(*monitor);
  EXPECT_EQ(monitor->jobs().tracked.size(), 2u);
  clock.now += 1;
  tracker.RefreshSpoolerJobs(*monitor);
  ASSERT_EQ(monitor->jobs().tracked.size(), 1u);
  EXPECT_EQ(monitor->jobs().tracked[0].entry.job_id, 9u);
}

TEST_F(JobTrackingTest, JobEndPopupNeedsThisUsersJobThePreferenceAndTheOpenMonitor) {
  struct Case {
    const char* owner;
    const char* preference;  // null: missing
    bool monitor_open;
    bool popup;
  };
  const Case cases[] = {
      {"alice", "on", true, true},   {"HOST", "yes", true, true},
      {"bob", "on", true, false},    {"alice", nullptr, true, false},
      {"alice", "OFF", true, false}, {"alice", "on", false, false},
  };
  for (const Case& c : cases) {
    session.started.clear();
    session.preferences.erase("PrintedMsg");
    if (c.preference != nullptr)
      session.preferences["PrintedMsg"] = std::string(c.preference) != "OFF";
    session.open_monitors.clear();
    if (c.monitor_open) session.open_monitors.insert("Laser");
    JobEndNotice notice;
    notice.printer = "Laser";
    notice.owner = c.owner;
    notice.message_id = kJobFailedString;
    programs.ShowJobEnd(notice);
    ASSERT_EQ(session.started.size(), c.popup ? 1u : 0u) << c.owner;
    if (c.popup) {
      EXPECT_NE(session.started[0].find(" 0 FAILED.("), std::string::npos);
    }
  }
}

TEST_F(JobTrackingTest, PrinterSideJobsAreListedFetchedEndedAndRemoved) {
  Register(kCategoryControlProtocol);
  EXPECT_EQ(job_agent.calls, (std::vector<std::string>{"enum LPT1:"}));
  job_agent.calls.clear();

  // The list's ids come back to the manager window as atoms, each fetched in turn.
  uint8_t ids[12];
  StoreLe32(ids, 42);
  StoreLe32(ids + 4, 0);
  StoreLe32(ids + 8, 43);
  tracker.OnDeviceJobList(*monitor, 0, "LPT1:", 3, 0, ids);
  std::vector<uintptr_t> fetches;
  for (const Posted& p : windows.posts)
    if (p.window == kManager && p.message == ZXM_FETCH_DEVJOB) fetches.push_back(p.lparam);
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(atoms.names[fetches[0]], "LPT1:{0x0000002a}");
  for (uintptr_t atom : fetches) tracker.FetchDeviceJob(monitor.get(), atom);
  EXPECT_EQ(job_agent.calls, (std::vector<std::string>{"get LPT1: 42", "get LPT1: 43"}));
  EXPECT_TRUE(atoms.names.empty());
  windows.posts.clear();

  Reply(42, "alice", js::kPrintingOnPrinter);
  Reply(43, "bob", 0);
  EXPECT_EQ(Take(), (Messages{ZXN_DEVJOB_ADDED, ZXN_STATUS_CHANGED, ZXN_DEVJOB_ADDED}));
  EXPECT_EQ(record->r->device_job_count, 2u);
  EXPECT_EQ(record->r->printing_job_id, 42u);
  Reply(43, "bob", 0);  // the same again: no notice
  EXPECT_TRUE(Take().empty());

  // Job 42 printed: the popup with its document and owner; job 43 leaves the printer.
  Event(42, "LPT1:", js::kPrintedOnPrinter);
  EXPECT_EQ(record->r->printing_job_id, 0u);
  ASSERT_EQ(session.started.size(), 1u);
  EXPECT_NE(session.started[0].find("doc:\treport.txt\r\nuser:\talice"), std::string::npos);
  Take();
  Event(43, "LPT1:", js::kDeleted);
  EXPECT_EQ(Take(), (Messages{ZXN_DEVJOB_DELETED}));
  EXPECT_EQ(record->r->device_job_count, 1u);
  EXPECT_EQ(record->r->device_jobs[0].job_id, 42u);

  // An unknown job is fetched; job id 0 empties the port's list.
  Event(77, "LPT1:", js::kPrintingOnPrinter);
  ASSERT_FALSE(windows.posts.empty());
  EXPECT_EQ(windows.posts.back().message, ZXM_FETCH_DEVJOB);
  Event(0, "LPT1:", 0);
  EXPECT_EQ(record->r->device_job_count, 0u);
  // An agent error on the list empties it as well (nothing left to say here).
  tracker.OnDeviceJobList(*monitor, -1062, "LPT1:", 0, 0, nullptr);
  EXPECT_EQ(record->r->device_job_count, 0u);
}

// The control-protocol agent reports every job of the printer's list with its state at each
// of its job refreshes, so a printed job the printer keeps is reported again and again.
TEST_F(JobTrackingTest, APrintedJobThePrinterKeepsGivesOnePopup) {
  Register(kCategoryControlProtocol);
  Reply(42, "alice", js::kPrintingOnPrinter);
  Reply(43, "alice", js::kPrintingOnPrinter);
  for (int refresh = 0; refresh < 10; ++refresh) {
    Event(42, "LPT1:", js::kPrintedOnPrinter);
    Event(43, "LPT1:", js::kPrintingOnPrinter);
    tracker.RefreshSpoolerJobs(*monitor);
    clock.now += 12;
  }
  EXPECT_EQ(session.started.size(), 1u);

  // Job 43 prints while the preference is off; switched on later, its reports stay quiet.
  session.preferences["PrintedMsg"] = false;
  Event(43, "LPT1:", js::kPrintedOnPrinter);
  session.preferences["PrintedMsg"] = true;
  for (int refresh = 0; refresh < 10; ++refresh) {
    Event(43, "LPT1:", js::kPrintedOnPrinter);
    clock.now += 12;
  }
  EXPECT_EQ(session.started.size(), 1u);

  // A job that prints again after printing is a new event.
  Event(42, "LPT1:", js::kPrintingOnPrinter);
  Event(42, "LPT1:", js::kPrintedOnPrinter);
  EXPECT_EQ(session.started.size(), 2u);
}

// A job the printer took after its list was read may be printed before the engine holds it:
// its first report came while it printed, or its record was read after it printed. Its end is
// news all the same, once; a printed job the list named is not. Once, also across a restart
// of the agent: the restarted agent reports the printer's jobs afresh, a printed one as a job
// the engine does not hold; a job it already showed stays quiet, while one that printed
// after the restart, or another job the printer gave the same id, is news.
TEST_F(JobTrackingTest, AJobHeardOfAfterTheListGivesItsPopupEvenWhenFetchedPrinted) {
  Register(kCategoryControlProtocol);
  // An event before the list was read says nothing about when the job printed.
  Event(40, "LPT1:", js::kPrintedOnPrinter);
  Reply(40, "alice", js::kPrintedOnPrinter);
  uint8_t ids[8];
  StoreLe32(ids, 41);
  StoreLe32(ids + 4, 40);
  tracker.OnDeviceJobList(*monitor, 0, "LPT1:", 2, 0, ids);
  // Job 41 printed long ago; the agent's refresh reports it before its fetch comes back.
  Event(41, "LPT1:", js::kPrintedOnPrinter);
  Reply(41, "alice", js::kPrintedOnPrinter);
  EXPECT_EQ(session.started.size(), 0u);

  constexpr uint32_t kPrinted = js::kPrintedOnPrinter;
  struct Case {
    uint32_t job;
    std::vector<uint32_t> before_fetch;  // the events heard before its records arrive
    std::vector<uint32_t> fetched;       // the states its records carry (one fetch per event)
    std::vector<uint32_t> after_fetch;
    size_t popups;
    // Then, when nonzero, the agent restarts and reports the job in this state (event,
    // record, event), its record naming this document.
    uint32_t restarted_state = 0;
    const char* restarted_document = "report.txt";
    size_t popups_after_restart = 0;
  } cases[] = {
      {50, {kPrinted}, {kPrinted}, {kPrinted}, 1},
      {51, {js::kPrintingOnPrinter}, {kPrinted}, {kPrinted}, 1},
      {52, {0, js::kPrintingOnPrinter}, {js::kPrintingOnPrinter, kPrinted}, {kPrinted}, 1},
      {53, {0}, {js::kPrintingOnPrinter}, {kPrinted, kPrinted}, 1},
      // The agent restarted after the job printed.
      {54, {kPrinted}, {kPrinted}, {kPrinted}, 1, kPrinted},
      {55, {js::kPrintingOnPrinter}, {js::kPrintingOnPrinter}, {kPrinted}, 1, kPrinted},
      // It printed while the agent was down, or the printer reused its id for another job.
      {56, {js::kPrintingOnPrinter}, {js::kPrintingOnPrinter}, {}, 0, kPrinted, "report.txt", 1},
      {57, {kPrinted}, {kPrinted}, {}, 1, kPrinted, "another.txt", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("job " + std::to_string(c.job));
    const size_t before = session.started.size();
    for (uint32_t state : c.before_fetch) Event(c.job, "LPT1:", state);
    for (uint32_t state : c.fetched) Reply(c.job, "alice", state);
    for (uint32_t state : c.after_fetch) Event(c.job, "LPT1:", state);
    EXPECT_EQ(session.started.size() - before, c.popups);
    if (c.restarted_state == 0) continue;
    RestartAgent();
    const size_t restarted = session.started.size();
    Event(c.job, "LPT1:", c.restarted_state);
    Reply(c.job, "alice", c.restarted_state, c.restarted_document);
    Event(c.job, "LPT1:", c.restarted_state);
    EXPECT_EQ(session.started.size() - restarted, c.popups_after_restart);
  }
}

TEST_F(JobTrackingTest, APrintedJobTheSpoolerKeepsGivesOnePopup) {
  Register(1);
  job_spooler.jobs = {Job(9, "alice", js::kPrinted, 1)};
  tracker.RefreshSpoolerJobs(*monitor);
  for (int refresh = 0; refresh < 10; ++refresh) {
    Event(9, "LPT1:", js::kPrintedOnPrinter);
    tracker.RefreshSpoolerJobs(*monitor);
    clock.now += 12;
  }
  EXPECT_EQ(session.started.size(), 1u);
}

// The entry's state follows the agent's events, so that ZX_EnumJobs shows what the printer
// last reported (not the state the job was fetched with).
TEST_F(JobTrackingTest, APrinterSideEntryTakesTheStateOfItsEvents) {
  Register(kCategoryControlProtocol);
  Reply(42, "alice", js::kPrintingOnPrinter);
  Reply(43, "bob", 0);
  Take();
  Event(42, "LPT1:", js::kPrintedOnPrinter);
  ASSERT_EQ(record->r->device_job_count, 2u);
  EXPECT_EQ(record->r->device_jobs[0].values[0], js::kPrintedOnPrinter);
  Messages m = Take();
  EXPECT_NE(std::find(m.begin(), m.end(), ZXN_DEVJOB_CHANGED), m.end());
  Event(43, "LPT1:", js::kPrintingOnPrinter);
  EXPECT_EQ(record->r->device_jobs[1].values[0], js::kPrintingOnPrinter);
  EXPECT_EQ(record->r->device_jobs[0].values[0], js::kPrintedOnPrinter) << "the other job kept";
}

// A fetch the manager window cannot take is never read there: its atom is deleted here.
TEST_F(JobTrackingTest, AJobFetchThatCannotBePostedDeletesItsAtom) {
  Register(kCategoryControlProtocol);
  windows.refusing = {kManager};
  uint8_t ids[8];
  StoreLe32(ids, 42);
  StoreLe32(ids + 4, 43);
  tracker.OnDeviceJobList(*monitor, 0, "LPT1:", 2, 0, ids);
  Event(77, "LPT1:", js::kPrintingOnPrinter);  // an unknown job is fetched
  EXPECT_TRUE(atoms.names.empty());
}

TEST_F(JobTrackingTest, PrinterSideJobControlChecksTheOwnerInTheEngine) {
  Register(kCategoryControlProtocol);
  job_agent.calls.clear();
  Reply(42, "alice", 0);
  Reply(43, "bob", 0);
  Reply(44, "host", 0);  // the computer's name, another case
  EXPECT_EQ(tracker.ControlDeviceJob(*monitor, ZXM_DEVJOB_CANCEL, 43), kZxOtherUsersJob);
  EXPECT_EQ(tracker.ControlDeviceJob(*monitor, ZXM_DEVJOB_CANCEL, 99), kZxBadArgument);
  EXPECT_TRUE(job_agent.calls.empty());
  EXPECT_EQ(tracker.ControlDeviceJob(*monitor, ZXM_DEVJOB_CANCEL, 42), 0);
  EXPECT_EQ(tracker.ControlDeviceJob(*monitor, ZXM_DEVJOB_PAUSE_OLD, 44), 0);
  EXPECT_EQ(tracker.ControlDeviceJob(*monitor, ZXM_DEVJOB_RESUME, 44), 0);
  EXPECT_EQ(job_agent.calls,
            (std::vector<std::string>{"setA LPT1: 42 3", "set LPT1: 44 1", "setA LPT1: 44 2"}));
}

TEST_F(JobTrackingTest, UnreadableSpoolerOrLockedRecordChangesNothing) {
  Register(1);
  job_spooler.jobs = {Job(1, "bob", 0, 1)};
  tracker.RefreshSpoolerJobs(*monitor);
  Take();
  job_spooler.jobs.clear();
  job_spooler.result = -5;
  tracker.RefreshSpoolerJobs(*monitor);
  job_spooler.result = 0;
  record->refuse = true;
  tracker.RefreshSpoolerJobs(*monitor);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(monitor->jobs().tracked.size(), 1u);
  EXPECT_EQ(record->r->spooler_job_count, 1u);
}

}  // namespace
}  // namespace zp
