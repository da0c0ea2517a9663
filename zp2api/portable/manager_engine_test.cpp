/*
 * These tests run a ManagerEngine over in-memory fakes (spooler, atom table, driver settings,
 * record publisher, and the monitor world's windows, clock and plug-in) and check what it
 * publishes and posts. Each test fills spooler.printers, calls Start, then feeds setting
 * broadcasts, timer steps or Dispatch calls, and inspects publisher.list, publisher.records,
 * windows.posts and the atom table. The atom table counts references, so an empty table after Stop
 * shows that every atom the engine took was given back. One test delivers agent answers on a
 * second thread to check that plug-in queries happen only on the thread that dispatches the
 * manager's messages.
 */
#include "zp2api/portable/manager_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "contracts/portable/client_records.h"
#include "contracts/portable/property_ids.h"
#include "zp2api/tests/fake_job_services.h"
#include "zp2api/tests/fake_monitor_services.h"
#include "zp2api/portable/job_tracking.h"
#include "zp2api/portable/polling_interval.h"
#include "zp2api/tests/test_property_lists.h"

namespace zp {
namespace {

// The manager window's id. The constructor makes it live alongside client windows 1 and 2, so
// posts to any of these three are recorded.
constexpr WindowId kManager = 100;

// Keys names by their upper-cased form, so "b" and "B" share one atom. Each Add takes a reference
// and each Delete gives one back; an entry is erased at zero references.
class FakeAtoms : public AtomTable {
 public:
  uint16_t Add(const std::string& name) override {
    // With refuse set, Add returns the no-atom result 0. The start-failure test expects Start to
    // return -8 in that case.
    if (refuse) return 0;
    std::string key = Upper(name);
    auto at = atoms.find(key);
    // A name seen for the first time gets the next atom, counting up from 0xC000. A name already
    // present only gains a reference.
    if (at == atoms.end()) at = atoms.emplace(key, Entry{next++, 0}).first;
    ++at->second.references;
    return at->second.atom;
  }
  void Delete(uint16_t atom) override {
    for (auto at = atoms.begin(); at != atoms.end(); ++at) {
      if (at->second.atom != atom) continue;
      if (--at->second.references == 0) atoms.erase(at);
      return;
    }
    // Deleting an atom that holds no remaining reference fails the test, which catches a double
    // release by the engine.
    ADD_FAILURE() << "atom " << atom << " deleted once too often";
  }
  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
  }
  struct Entry {
    uint16_t atom;
    int references;
  };
  std::map<std::string, Entry> atoms;
  uint16_t next = 0xC000;
  bool refuse = false;
};

class FakeDrivers : public DriverSettings {
 public:
  // An empty command marks a driver as not this system's, so a printer with driver "Other" is
  // enumerated but never monitored.
  std::string MonitorCommand(const std::string& driver) override {
    return driver == "Other" ? "" : "QNstmon.exe";
  }
};

// Builds a local printer on port LPT1: that uses the monitored driver "Zx" unless another driver
// is given.
EnumeratedPrinter Printer(const std::string& name, const std::string& driver = "Zx") {
  EnumeratedPrinter p;
  p.name = name;
  p.driver = driver;
  p.ports = "LPT1:";
  p.attributes = kPrinterAttributeLocal;
  return p;
}

class ManagerEngineTest : public ::testing::Test, public FakeMonitorWorld {
 protected:
  ManagerEngineTest() {
    windows.live = {kManager, 1, 2};
    // The services are built from the monitor world's Services for kManager. job_atoms stays null
    // here; the fetch tests install their own.
    services = {Services(kManager), &spooler, &drivers, &atoms, &publisher, "VM"};
    engine = std::make_unique<ManagerEngine>(services);
  }
  // Keeps the order of the posts, so the tests can compare whole sequences of posts.
  std::vector<Posted> PostsOf(uint32_t message) {
    std::vector<Posted> found;
    for (const Posted& p : windows.posts)
      if (p.message == message) found.push_back(p);
    return found;
  }

  FakeDrivers drivers;
  FakeAtoms atoms;
  FakePublisher publisher;
  EngineServices services;
  std::unique_ptr<ManagerEngine> engine;
};

// Four printers are enumerated but only three have a monitor command. The published list is in
// name order, while printers() keeps all four, including "plain", in ascending atom order.
TEST_F(ManagerEngineTest, StartPublishesMonitoredPrintersSortedByName) {
  spooler.printers = {Printer("beta"), Printer("Alpha"), Printer("plain", "Other"),
                      Printer("gamma")};
  ASSERT_EQ(engine->Start(), 0);
  EXPECT_EQ(publisher.list, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(publisher.list_window, kManager);
  EXPECT_EQ(publisher.records.count("plain"), 0u);  // enumerated, never a record or a line
  EXPECT_EQ(engine->printers().size(), 4u);
  for (size_t i = 1; i < engine->printers().size(); ++i)
    EXPECT_LT(engine->printers()[i - 1].info.atom, engine->printers()[i].info.atom);
  engine->Stop();
  // Stop must release every atom the engine added, including the atom of the unmonitored "plain".
  EXPECT_TRUE(atoms.atoms.empty());
}

// Printers P100 to P169 are enumerated. Only the first 63, up to P162, get a record and a list
// line, so a registration for P169 finds no monitor and returns 0.
TEST_F(ManagerEngineTest, SeventyPrintersListSixtyThree) {
  for (int i = 0; i < 70; ++i) spooler.printers.push_back(Printer("P" + std::to_string(100 + i)));
  ASSERT_EQ(engine->Start(), 0);
  EXPECT_EQ(publisher.list.size(), 63u);
  EXPECT_EQ(publisher.records.size(), 63u);
  EXPECT_EQ(publisher.list.back(), "P162");
  EXPECT_EQ(engine->Dispatch(ZXM_REGISTER, "P169", 1), 0);  // beyond 63: unmonitored
  EXPECT_EQ(engine->Dispatch(ZXM_REGISTER, "P100", 1), 1);
}

TEST_F(ManagerEngineTest, NewPrinterAppearsWithinThePollingIntervalForAllPrinterWindows) {
  spooler.printers = {Printer("A")};
  ASSERT_EQ(engine->Start(), 0);
  // Registering with an empty name asks for every printer and returns 0. It puts window 2 among
  // the all-printer windows, which makes window 2 the lparam of the self-posted register in the
  // next step.
  EXPECT_EQ(engine->Dispatch(ZXM_REGISTER, "", 2), 0);
  EXPECT_TRUE(engine->Find("A")->windows().Contains(2));
  windows.posts.clear();

  spooler.printers.push_back(Printer("B"));
  // Four seconds after Start the timer step does not enumerate yet, so B is still absent from the
  // list.
  clock.now += 4;
  engine->TimerStep();
  EXPECT_EQ(publisher.list.size(), 1u);
  clock.now += 1;  // the polling interval of 5 s
  engine->TimerStep();
  EXPECT_EQ(publisher.list, (std::vector<std::string>{"A", "B"}));
  // For a printer the rescan added, the engine posts itself a register request carrying window 2
  // and tells window 2 of the new printer.
  EXPECT_EQ(PostsOf(ZXM_REGISTER), (std::vector<Posted>{{kManager, ZXM_REGISTER, "B", 2}}));
  EXPECT_EQ(PostsOf(ZXN_PRINTER_ADDED), (std::vector<Posted>{{2, ZXN_PRINTER_ADDED, "B", 0}}));
  // The manager window then hands the register request back.
  EXPECT_EQ(engine->Dispatch(ZXM_REGISTER, "b", 2), 1);
}

// A window that registers for every printer hears of each printer monitored when its
// registration arrives: a printer that a rescan added between the window's read of the
// printer list and its registration is not missed.
TEST_F(ManagerEngineTest, AWindowRegisteringForAllPrintersHearsOfEachMonitoredPrinter) {
  spooler.printers = {Printer("A"), Printer("B")};
  ASSERT_EQ(engine->Start(), 0);
  windows.posts.clear();
  EXPECT_EQ(engine->Dispatch(ZXM_REGISTER, "", 2), 0);
  // One ZXN_PRINTER_ADDED goes to the window for each monitored printer, in list order.
  EXPECT_EQ(PostsOf(ZXN_PRINTER_ADDED), (std::vector<Posted>{{2, ZXN_PRINTER_ADDED, "A", 0},
                                                             {2, ZXN_PRINTER_ADDED, "B", 0}}));
  // Registered already: nothing is told again.
  windows.posts.clear();
  EXPECT_EQ(engine->Dispatch(ZXM_REGISTER, "", 2), 0);
  EXPECT_TRUE(PostsOf(ZXN_PRINTER_ADDED).empty());
}

// Window 1 registers for "Old" by name and window 2 for all printers. Both receive
// ZXN_PRINTER_RENAMED carrying the old name, and only window 2, the all-printer window, hears of
// "New".
TEST_F(ManagerEngineTest, RenameEndsTheOldMonitorAndStartsANewOne) {
  spooler.printers = {Printer("Old")};
  ASSERT_EQ(engine->Start(), 0);
  engine->Dispatch(ZXM_REGISTER, "Old", 1);
  engine->Dispatch(ZXM_REGISTER, "", 2);
  windows.posts.clear();
  spooler.printers = {Printer("New")};
  engine->OnSettingChange("DEVICES");
  EXPECT_EQ(PostsOf(ZXN_PRINTER_RENAMED),
            (std::vector<Posted>{{1, ZXN_PRINTER_RENAMED, "Old", 0}, {2, ZXN_PRINTER_RENAMED, "Old", 0}}));
  EXPECT_EQ(PostsOf(ZXN_PRINTER_ADDED), (std::vector<Posted>{{2, ZXN_PRINTER_ADDED, "New", 0}}));
  EXPECT_EQ(publisher.list, (std::vector<std::string>{"New"}));
  EXPECT_EQ(engine->Find("Old"), nullptr);
  // Only the atom of "New" remains, so the old printer's atom was given back.
  EXPECT_EQ(atoms.atoms.size(), 1u);
}

TEST_F(ManagerEngineTest, BroadcastsRescanByWhatTheyCompare) {
  spooler.printers = {Printer("A")};
  ASSERT_EQ(engine->Start(), 0);
  int writes = publisher.writes;
  // A non-"devices" section and a null section do not rescan. The following spooler-status
  // broadcast leaves the job count unchanged, so none of the three writes the list record.
  engine->OnSettingChange("windows");
  engine->OnSettingChange(nullptr);
  spooler.printers[0].job_count = 0;
  engine->OnSpoolerStatus();  // unchanged
  EXPECT_EQ(publisher.writes, writes);
  engine->Dispatch(ZXM_REGISTER, "A", 1);
  windows.posts.clear();
  spooler.printers[0].driver = "Zx2";
  // A changed driver rewrites the list once and tells the registered window with
  // ZXN_DRIVER_CHANGED. The mixed-case section name is accepted.
  engine->OnSettingChange("Devices");
  EXPECT_EQ(publisher.writes, writes + 1);
  EXPECT_EQ(PostsOf(ZXN_DRIVER_CHANGED).size(), 1u);
  engine->OnSettingChange("devices");  // nothing changed: nothing written
  EXPECT_EQ(publisher.writes, writes + 1);
}

TEST_F(ManagerEngineTest, ServerChangeAnnouncesAndReopens) {
  spooler.printers = {Printer("A")};
  spooler.printers[0].ports = "\\\\HOST1\\q";
  ASSERT_EQ(engine->Start(), 0);
  engine->Dispatch(ZXM_REGISTER, "A", 1);
  windows.posts.clear();
  // The connection moves from \\HOST1 to \\HOST2. The record takes the new server name, window 1
  // first hears ZXN_PRINTER_CHANGED, and the manager window receives exactly one ZXM_REOPEN_LINK.
  spooler.printers[0].ports = "\\\\HOST2\\q";
  engine->OnSettingChange("devices");
  EXPECT_EQ(publisher.records["A"]->Fields().server_name, "HOST2");
  EXPECT_EQ(windows.MessagesTo(1).front(), ZXN_PRINTER_CHANGED);
  EXPECT_EQ(windows.MessagesTo(kManager), (std::vector<uint32_t>{ZXM_REOPEN_LINK}));
}

TEST_F(ManagerEngineTest, FailuresAtStartAndRegistrationWithoutMonitor) {
  spooler.enumerate_result = -5;
  // The enumeration's error code comes back from Start unchanged. A failed Start leaves the engine
  // able to be started again.
  EXPECT_EQ(engine->Start(), -5);
  spooler.enumerate_result = 0;
  spooler.printers = {Printer("A")};
  publisher.create_result = -14;
  // When record creation fails, Start returns that error, keeps no entries and releases the atoms
  // it had taken.
  EXPECT_EQ(engine->Start(), -14);
  EXPECT_TRUE(engine->printers().empty());
  EXPECT_TRUE(atoms.atoms.empty());

  publisher.create_result = 0;
  atoms.refuse = true;
  EXPECT_EQ(engine->Start(), -8);
  atoms.refuse = false;
  ASSERT_EQ(engine->Start(), 0);
  // Requests for a printer the engine does not know return 0.
  EXPECT_EQ(engine->Dispatch(ZXM_REGISTER, "unknown", 1), 0);
  EXPECT_EQ(engine->Dispatch(ZXM_READ_PROPERTY, "unknown", 0), 0);

  // Stopping tells every registered window that monitoring has ended.
  engine->Dispatch(ZXM_REGISTER, "A", 1);
  windows.posts.clear();
  engine->Stop();
  EXPECT_EQ(windows.MessagesTo(1), (std::vector<uint32_t>{ZXN_CLOSE}));
  EXPECT_TRUE(atoms.atoms.empty());
}

// The agent access library delivers every answer and notification of the manager on one
// thread. A property answer's options text needs the printer's plug-in, through exports
// that read the shared printer list and may load the plug-in: it is built on the manager's
// window, so a plug-in that is slow to answer holds no notification that follows the answer.
TEST_F(ManagerEngineTest, APropertyAnswersPluginQueriesHoldNoNotificationBehindIt) {
  // Every wait is bounded by kHung, so a regression fails the test instead of hanging it.
  constexpr auto kHung = std::chrono::seconds(60);
  spooler.printers = {Printer("A")};
  ASSERT_EQ(engine->Start(), 0);
  ASSERT_EQ(engine->Dispatch(ZXM_REGISTER, "A", 1), 1);
  ports.setting = "LPT1:";
  PrinterMonitor* monitor = engine->Find("A");
  ASSERT_NE(monitor, nullptr);

  std::mutex mutex;
  std::condition_variable changed;
  bool released = false, status_heard = false;
  std::set<std::thread::id> asked_on;
  // The fake plug-in's query records the thread it runs on and blocks until the main thread sets
  // released.
  plugin.on_query = [&] {
    std::unique_lock<std::mutex> hold(mutex);
    asked_on.insert(std::this_thread::get_id());
    changed.wait_for(hold, kHung, [&] { return released; });
  };
  // Marks the moment the status notification that follows the answer reaches a window, which is
  // what the main thread waits for.
  windows.on_post = [&](const Posted& p) {
    if (p.message != ZXN_STATUS_CHANGED || p.lparam != 40030) return;
    std::lock_guard<std::mutex> hold(mutex);
    status_heard = true;
    changed.notify_all();
  };
  TestPropertyLists answer;
  answer.Number(prop::kStatusCode, 10000).Number(prop::kOnlineState, 3)
      .Number(prop::kDuplexUnit, 1);
  TestPropertyLists status;
  status.Number(prop::kStatusCode, 40030);
  // Stands in for the agent library's dispatcher thread: the property answer first, then a status
  // notification. If the answer queried the plug-in on this thread, the status post would wait
  // until released and the timed wait would fail.
  std::thread dispatcher([&] {
    monitor->OnPropertyReply(monitor->agent_handle(), 0, answer.count(), answer.lists());
    monitor->OnNotification(monitor->agent_handle(), nullptr, kEventStatus, 0, 0x2, status.count(),
                            status.lists());
  });
  {
    std::unique_lock<std::mutex> hold(mutex);
    EXPECT_TRUE(changed.wait_for(hold, kHung, [&] { return status_heard; }))
        << "the status after the answer waited for the plug-in";
    // Releasing afterwards lets any query that did block return, so the join below can complete.
    released = true;
    changed.notify_all();
  }
  dispatcher.join();
  windows.on_post = nullptr;

  // The manager window builds the options text when its message comes.
  EXPECT_EQ(publisher.records["A"]->Fields().options_text, "");
  ASSERT_EQ(windows.MessagesTo(kManager), (std::vector<uint32_t>{ZXM_PROPERTY_OPTIONS}));
  windows.posts.clear();
  engine->Dispatch(ZXM_PROPERTY_OPTIONS, "A", 0);
  EXPECT_EQ(publisher.records["A"]->Fields().options_text, "duplex");
  EXPECT_EQ(windows.MessagesTo(1), (std::vector<uint32_t>{ZXN_OPTIONS_CHANGED}));
  // The single query ran on the test thread during Dispatch, never on the dispatcher thread.
  EXPECT_EQ(asked_on, (std::set<std::thread::id>{std::this_thread::get_id()}));
  EXPECT_EQ(publisher.records["A"]->Fields().status_code, 40030u);
}

// Every printer-side job fetch posted to the manager window deletes its global atom, also
// when the printer it names is not (or no longer) the engine's.
TEST_F(ManagerEngineTest, EveryJobFetchDeletesItsAtom) {
  // With job tracking in place, the tracker receives ZXM_FETCH_DEVJOB and deletes the atom through
  // its own atom table.
  FakeJobSpooler job_spooler;
  FakeDeviceJobAgent job_agent;
  FakeJobAtoms job_atoms;
  FakeSession session;
  JobEndPrograms programs(&session, &strings, "VM", "alice", kSystemWindowsNT);
  JobTracker tracker(JobTrackingServices{&job_spooler, &job_agent, &job_atoms, &programs,
                                         &windows, &ports, &clock, kManager,
                                         [](const RecordTime& t) { return t; }});
  services.monitor.jobs = &tracker;
  engine = std::make_unique<ManagerEngine>(services);
  spooler.printers = {Printer("A")};
  ASSERT_EQ(engine->Start(), 0);
  // The four names cover a known printer, a differently cased name, an unknown printer and no
  // printer. Each fetch returns 0 and leaves the atom table empty.
  for (const char* printer : {"A", "a", "unknown", ""}) {
    SCOPED_TRACE(printer);
    EXPECT_EQ(engine->Dispatch(ZXM_FETCH_DEVJOB, printer, job_atoms.Add("LPT1:{0x0000002a}")), 0);
    EXPECT_TRUE(job_atoms.names.empty());
  }
  EXPECT_TRUE(job_agent.calls.empty());  // no window registered: nothing was asked
  engine->Stop();
  engine.reset();  // before the job tracking it uses
}

// An engine without job tracking still deletes the fetch atoms posted to its window.
TEST_F(ManagerEngineTest, AnEngineWithoutJobTrackingDeletesEveryFetchAtom) {
  FakeJobAtoms job_atoms;
  // Without a tracker, the engine deletes fetch atoms through services.job_atoms, so that table
  // must be the one the atoms were added to.
  services.job_atoms = &job_atoms;
  engine = std::make_unique<ManagerEngine>(services);
  spooler.printers = {Printer("A")};
  ASSERT_EQ(engine->Start(), 0);
  for (const char* printer : {"A", "unknown", ""}) {
    SCOPED_TRACE(printer);
    EXPECT_EQ(engine->Dispatch(ZXM_FETCH_DEVJOB, printer, job_atoms.Add("LPT1:{0x0000002a}")), 0);
    EXPECT_TRUE(job_atoms.names.empty());
  }
  engine->Stop();
}

}  // namespace
}  // namespace zp
