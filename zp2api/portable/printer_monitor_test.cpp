#include "zp2api/portable/printer_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "contracts/portable/client_records.h"
#include "contracts/portable/property_ids.h"
#include "zp2api/tests/fake_monitor_services.h"
#include "zp2api/portable/polling_interval.h"
#include "zp2api/tests/test_property_lists.h"

namespace zp {
namespace {

using Calls = std::vector<std::string>;
using Messages = std::vector<uint32_t>;

constexpr WindowId kManager = 100;

class PrinterMonitorTest : public ::testing::Test, public FakeMonitorWorld {
 protected:
  PrinterMonitorTest() {
    windows.live = {kManager, 1, 2, 3};
    services = Services(kManager);
    SpoolerPrinter info;
    info.name = "Laser";
    info.attributes = kAttributeMonitored;
    spooler.printers.resize(1);
    spooler.printers[0].name = "Laser";
    monitor = std::make_unique<PrinterMonitor>(services, info);
    monitor->AttachRecord(record);
  }

  // A status notification for the monitor's handle.
  void Status(const char* port, uint32_t flags, uint32_t code) {
    TestPropertyLists lists;
    lists.Number(prop::kStatusCode, code);
    monitor->OnNotification(monitor->agent_handle(), port, kEventStatus, 0, flags, lists.count(),
                            lists.lists());
  }
  void AgentEvent(uint32_t kind) {
    monitor->OnNotification(monitor->agent_handle(), nullptr, kEventAgent, 0, kind, 0, nullptr);
  }
  Messages TakeMessages(WindowId window) {
    Messages m = windows.MessagesTo(window);
    windows.posts.clear();
    return m;
  }

  MonitorServices services;
  std::shared_ptr<FakeRecord> record = std::make_shared<FakeRecord>();
  std::unique_ptr<PrinterMonitor> monitor;
};

TEST_F(PrinterMonitorTest, FirstWindowOpensSecondRenewsAndHearsTheStateLastCloses) {
  EXPECT_EQ(monitor->AddWindow(1), 1);
  EXPECT_EQ(agent.TakeCalls(), (Calls{"open", "subscribe 1 11 600000", "info"}));
  EXPECT_EQ(monitor->AddWindow(1), kWindowAlreadyRegistered);
  EXPECT_EQ(monitor->AddWindow(9), 0);
  agent.TakeCalls();

  Status(nullptr, 0x80, 10000);
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_STATUS_CHANGED}));
  EXPECT_EQ(monitor->AddWindow(2), 1);
  EXPECT_EQ(agent.TakeCalls(), (Calls{"subscribe 1 11 600000"}));
  EXPECT_EQ(windows.posts, (std::vector<Posted>{{2, ZXN_STATUS_CHANGED, "Laser", 10000}}));
  windows.posts.clear();

  EXPECT_EQ(monitor->RemoveWindow(1), 0);
  EXPECT_TRUE(agent.TakeCalls().empty());
  EXPECT_EQ(monitor->RemoveWindow(1), kWindowNotRegistered);
  record->fields.device_ports = "P1,P2";
  record->fields.selected_port = "P1";
  EXPECT_EQ(monitor->RemoveWindow(2), 0);
  EXPECT_EQ(agent.TakeCalls(), (Calls{"unsubscribe 1", "close 1"}));
  MonitorRecord r = record->Fields();
  EXPECT_EQ(r.device_ports, "");
  EXPECT_EQ(r.selected_port, "");
  EXPECT_EQ(r.status_code, 0u);
  EXPECT_EQ(monitor->agent_handle(), 0u);
}

TEST_F(PrinterMonitorTest, LaterWindowHearsTheSelectedPortBeforeAnyStatus) {
  record->fields.selected_port = "P1";
  monitor->AddWindow(1);
  windows.posts.clear();
  monitor->AddWindow(2);
  EXPECT_EQ(windows.posts, (std::vector<Posted>{{2, ZXN_PORT_CHANGED, "Laser", 0}}));
}

TEST_F(PrinterMonitorTest, StatusIsWrittenBeforeTheNoticeAndFilteredByPort) {
  record->fields.selected_port = "P1";
  record->fields.status_flags = kSpoolerPaused;
  monitor->AddWindow(1);
  TakeMessages(1);

  // The record holds the new status when the window is told.
  windows.posts.clear();
  int checked = 0;
  windows.on_post = [&](const Posted& p) {
    if (p.message != ZXN_STATUS_CHANGED) return;
    EXPECT_EQ(record->Fields().status_code, p.lparam);
    ++checked;
  };
  Status("p1", 0x2080, 10000);
  EXPECT_EQ(checked, 1);
  windows.on_post = nullptr;
  MonitorRecord r = record->Fields();
  EXPECT_EQ(r.status_flags, 0x2081u);  // the spooler's paused bit stays
  EXPECT_EQ(r.status_code, 10000u);
  EXPECT_EQ(windows.posts, (std::vector<Posted>{{1, ZXN_STATUS_CHANGED, "Laser", 10000}}));
  windows.posts.clear();

  Status("P1", 0x2080, 10000);  // unchanged: no notice
  Status("P2", 0, 5);           // another port of the device: dropped
  EXPECT_TRUE(windows.posts.empty());
  EXPECT_EQ(record->Fields().status_code, 10000u);

  // No port chosen: a status for some port runs the started-agent handling.
  record->fields.selected_port.clear();
  Status("P2", 0, 5);
  EXPECT_EQ(windows.MessagesTo(kManager), (Messages{ZXM_REOPEN_LINK}));
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_STATUS_CHANGED}));  // the reset cleared 10000
  EXPECT_EQ(record->Fields().status_code, 0u);

  // A record that cannot be locked: skipped without a notice.
  record->refuse = true;
  Status(nullptr, 0x80, 40030);
  EXPECT_TRUE(windows.posts.empty());
}

// The first status after the first window subscribed: the record takes the agent's status
// word as it stands (a ready printer's word has no offline bit 0x80, and a code the status
// table does not list has no bits at all), keeping only the spooler's paused bit.
TEST_F(PrinterMonitorTest, FirstStatusHoldsTheAgentsWordAndThePausedBit) {
  struct Case {
    uint32_t spooler_flags, word, code, flags;
  };
  const Case cases[] = {
      {0, 0x0, 10001, 0x0},                        // unlisted code, online
      {0, 0x2000, 10000, 0x2000},                  // ready, online
      {0, 0x2080, 10000, 0x2080},                  // ready, offline
      {kSpoolerPaused, 0x100082, 40010, 0x100083}, // paused queue, error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    record = std::make_shared<FakeRecord>();
    record->fields.status_flags = c.spooler_flags;
    SpoolerPrinter info;
    info.name = "Laser";
    monitor = std::make_unique<PrinterMonitor>(services, info);
    monitor->AttachRecord(record);
    ASSERT_EQ(monitor->AddWindow(1), 1);
    TakeMessages(1);
    Status(nullptr, c.word, c.code);
    MonitorRecord r = record->Fields();
    EXPECT_EQ(r.status_flags, c.flags);
    EXPECT_EQ(r.status_code, c.code);
    EXPECT_EQ(TakeMessages(1), (Messages{ZXN_STATUS_CHANGED}));
    monitor->RemoveWindow(1);
  }
}

TEST_F(PrinterMonitorTest, ResetPostsItsNoticesInOrder) {
  monitor->AddWindow(1);
  record->fields = {"", "P1", "P1,P2", kCategoryControlProtocol, 0, 0x80, 2, 40030, "duplex", 3};
  TakeMessages(1);
  monitor->Reset(false, true, true, true);
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_DEVICE_CHANGED, ZXN_PORT_CHANGED, ZXN_STATUS_CHANGED,
                                       ZXN_DEVJOB_DELETED, ZXN_OPTIONS_CHANGED}));
  MonitorRecord r = record->Fields();
  EXPECT_EQ(r.device_job_count, 0u);
  EXPECT_EQ(r.options_text, "");
  EXPECT_EQ(r.error_count, 0u);

  // Nothing to clear: nothing posted, only a forced status notice.
  monitor->Reset(false, false, false, true);
  EXPECT_TRUE(TakeMessages(1).empty());
  monitor->Reset(true, false, false, false);
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_STATUS_CHANGED}));
  // A reset that keeps a non-empty port announces it; jobs of another kind of printer are
  // dropped without the job notice.
  record->fields.selected_port = "P1";
  record->fields.category = 2;
  record->fields.device_job_count = 2;
  monitor->Reset(false, false, false, true);
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_PORT_CHANGED}));
  EXPECT_EQ(record->Fields().device_job_count, 0u);
}

TEST_F(PrinterMonitorTest, SilenceReopensRenewalResubscribesAndTheNextStatusIsAnnounced) {
  monitor->AddWindow(1);
  Status(nullptr, 0x80, 10000);
  TakeMessages(1);
  agent.TakeCalls();

  clock.now += 119;
  monitor->TimerStep();
  EXPECT_TRUE(agent.TakeCalls().empty());
  clock.now += 1;  // 120 s without a notification
  monitor->TimerStep();
  EXPECT_EQ(agent.TakeCalls(),
            (Calls{"unsubscribe 1", "close 1", "open", "subscribe 2 11 600000", "info"}));
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_STATUS_CHANGED}));
  EXPECT_EQ(record->Fields().status_code, 0u);
  Status(nullptr, 0x80, 10000);
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_STATUS_CHANGED}));
  Status(nullptr, 0x80, 10000);
  EXPECT_TRUE(TakeMessages(1).empty());

  // Notifications keep coming: only the 300 s renewal, on the handle held.
  for (int i = 0; i < 3; ++i) {
    clock.now += 100;
    Status(nullptr, 0x80, 10000);
    monitor->TimerStep();
  }
  EXPECT_EQ(agent.TakeCalls(), (Calls{"subscribe 2 11 600000"}));
  EXPECT_TRUE(TakeMessages(1).empty());
}

TEST_F(PrinterMonitorTest, AgentNotRunningKeepsOnlyThePausedBitAndTellsNewWindows) {
  agent.open_result = kAgentNotRunning;
  record->fields.status_flags = 0x80 | kSpoolerPaused;
  record->fields.status_code = 40030;
  monitor->AddWindow(1);
  EXPECT_EQ(monitor->link_result(), kAgentNotRunning);
  EXPECT_EQ(record->Fields().status_flags, kSpoolerPaused);
  windows.posts.clear();
  monitor->AddWindow(2);
  EXPECT_EQ(windows.MessagesTo(2), (Messages{ZXN_STATUS_CHANGED}));
  // Notifications for a handle the monitor does not hold are ignored.
  monitor->OnNotification(0, nullptr, kEventStatus, 0, 0x80, 0, nullptr);
  EXPECT_EQ(record->Fields().status_flags, kSpoolerPaused);
}

TEST_F(PrinterMonitorTest, WithoutTheAgentTheSpoolersPortIsTheDevicePort) {
  // An agent that cannot open the printer gives no device information; the spooler's port
  // for the printer stands for it, so every reader still sees which address the printer has.
  for (int failure : {kAgentNotRunning, -1}) {
    SCOPED_TRACE(failure);
    SpoolerPrinter info;
    info.name = "Laser";
    info.port = "999.0.0.1:dqtp";
    info.attributes = kAttributeMonitored;
    auto unreachable = std::make_unique<PrinterMonitor>(services, info);
    auto fields = std::make_shared<FakeRecord>();
    unreachable->AttachRecord(fields);
    agent.open_result = failure;
    ports.current = "999.0.0.1:dqtp";
    windows.posts.clear();
    unreachable->AddWindow(1);
    EXPECT_EQ(fields->Fields().device_ports, "999.0.0.1:dqtp");
    Messages told = TakeMessages(1);
    EXPECT_NE(std::find(told.begin(), told.end(), ZXN_DEVICE_CHANGED), told.end());
    // The agent's own list replaces it once the printer can be opened.
    agent.open_result = 0;
    agent.device_ports = "999.0.0.1:dqtp,999.0.0.1:dqtp2";
    unreachable->Reopen();
    EXPECT_EQ(fields->Fields().device_ports, "999.0.0.1:dqtp,999.0.0.1:dqtp2");
    unreachable->RemoveWindow(1);
    agent.device_ports.clear();
  }
}

TEST_F(PrinterMonitorTest, AgentEvents) {
  agent.device_ports = "P1";
  monitor->AddWindow(1);
  record->fields.status_code = 10000;
  TakeMessages(1);
  agent.TakeCalls();

  AgentEvent(kAgentStopping);
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_DEVICE_CHANGED, ZXN_STATUS_CHANGED}));
  EXPECT_TRUE(windows.MessagesTo(kManager).empty());

  // Changed device information: the new list, then the chosen port (kept, so announced).
  agent.device_ports = "P1,P2";
  ports.setting = "P2";
  ports.current = "P2";
  record->fields.selected_port = "P2";
  // The event comes on the library's dispatcher thread, which must not call back into the
  // library: the information is read at the next timer step, on the engine's thread.
  agent.TakeCalls();
  AgentEvent(kDeviceInfoChanged);
  EXPECT_TRUE(agent.TakeCalls().empty());
  EXPECT_EQ(record->Fields().device_ports, "");
  monitor->TimerStep();
  EXPECT_EQ(agent.TakeCalls(), (Calls{"info"}));
  EXPECT_EQ(record->Fields().device_ports, "P1,P2");
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_DEVICE_CHANGED, ZXN_PORT_CHANGED}));
  EXPECT_EQ(record->Fields().selected_port, "P2");
  AgentEvent(kDeviceInfoChanged);  // unchanged
  monitor->TimerStep();
  EXPECT_TRUE(TakeMessages(1).empty());
  monitor->TimerStep();  // read once per event
  EXPECT_TRUE(agent.TakeCalls() == Calls{"info"});

  AgentEvent(kAgentStarted);
  EXPECT_EQ(windows.MessagesTo(kManager), (Messages{ZXM_REOPEN_LINK}));
}

TEST_F(PrinterMonitorTest, SpoolerPausedStateFollowsTheSpooler) {
  monitor->AddWindow(1);
  record->fields.status_code = 10000;
  TakeMessages(1);
  spooler.printers[0].status = kSpoolerPaused;
  EXPECT_EQ(monitor->ReadSpoolerStatus(), 0);
  EXPECT_EQ(record->Fields().status_flags & kSpoolerPaused, kSpoolerPaused);
  EXPECT_EQ(windows.posts, (std::vector<Posted>{{1, ZXN_STATUS_CHANGED, "Laser", 10000}}));
  windows.posts.clear();
  // A paused bit survives a status notification and clears when the spooler resumes.
  Status(nullptr, 0x80, 10000);
  EXPECT_EQ(record->Fields().status_flags, 0x81u);
  spooler.printers[0].status = 0;
  clock.now += 5;
  TakeMessages(1);
  monitor->TimerStep();
  EXPECT_EQ(record->Fields().status_flags, 0x80u);
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_STATUS_CHANGED}));
}

TEST_F(PrinterMonitorTest, PropertyReadsAreBoundedAndRetriedAfterATimeOut) {
  plugin.supported = {prop::kStatusCode, prop::kDuplexUnit};
  EXPECT_EQ(monitor->ReadProperties(true), 0);  // no window: nothing asked
  monitor->AddWindow(1);
  agent.TakeCalls();
  EXPECT_EQ(monitor->ReadProperties(true), 0);  // no "SelectPort" value: nothing asked
  EXPECT_TRUE(agent.TakeCalls().empty());
  ports.setting = "P1";
  for (int i = 0; i < 5; ++i) monitor->ReadProperties(i == 0);
  monitor->ReadProperties(false);  // the sixth since the reset
  EXPECT_EQ(agent.TakeCalls(), Calls(5, "data P1 2"));
  monitor->ReadProperties(true);
  EXPECT_EQ(agent.TakeCalls(), Calls(1, "data P1 2"));

  monitor->OnPropertyReply(monitor->agent_handle(), -1121, 0, nullptr);
  EXPECT_TRUE(monitor->property_read_pending());
  clock.now += 10;
  monitor->TimerStep();
  EXPECT_EQ(agent.TakeCalls(), Calls(1, "data P1 2"));
  EXPECT_FALSE(monitor->property_read_pending());
  monitor->OnPropertyReply(monitor->agent_handle(), -1062, 0, nullptr);
  EXPECT_FALSE(monitor->property_read_pending());
}

// The answer's status is written where the answer arrives; its options text is built when
// the manager window runs the step the answer asked it for.
TEST_F(PrinterMonitorTest, PropertyAnswerWritesStatusAtOnceAndOptionsOnTheWindow) {
  ports.setting = "P1";
  plugin.supported = {prop::kCassette1PaperSize};
  plugin.papers = {{2, "A4"}};
  monitor->AddWindow(1);
  record->fields.status_code = 10000;
  record->fields.status_flags = 0x2080;
  TakeMessages(1);

  TestPropertyLists options_only;
  options_only.Number(prop::kStatusCode, 10000).Number(prop::kOnlineState, 4)
      .Number(prop::kDuplexUnit, 1).Texts(prop::kInTrays1, {"MANUAL", "CASSETTE1"})
      .Number(prop::kCassette1PaperSize, 2);
  monitor->OnPropertyReply(monitor->agent_handle(), 0, options_only.count(), options_only.lists());
  EXPECT_EQ(record->Fields().options_text, "");
  EXPECT_EQ(windows.MessagesTo(kManager), (Messages{ZXM_PROPERTY_OPTIONS}));
  EXPECT_EQ(TakeMessages(1), Messages{});
  monitor->BuildPropertyOptions();
  EXPECT_EQ(record->Fields().options_text, "duplex / cassettes (C1:A4)");
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_OPTIONS_CHANGED}));
  monitor->BuildPropertyOptions();  // a second step has no answer left
  EXPECT_EQ(TakeMessages(1), Messages{});

  // Status and options both change: the status is told at once, the options when built.
  TestPropertyLists both;
  both.Number(prop::kStatusCode, 40030).Number(prop::kOnlineState, 3);
  monitor->OnPropertyReply(monitor->agent_handle(), 0, both.count(), both.lists());
  MonitorRecord r = record->Fields();
  EXPECT_EQ(r.status_flags, 0x10000Au);
  EXPECT_EQ(windows.posts, (std::vector<Posted>{{1, ZXN_STATUS_CHANGED, "Laser", 40030},
                                                 {kManager, ZXM_PROPERTY_OPTIONS, "Laser", 0}}));
  windows.posts.clear();
  monitor->BuildPropertyOptions();
  EXPECT_EQ(record->Fields().options_text, "");
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_OPTIONS_CHANGED}));
}

// An answer kept for its options text is dropped when its link closes or the record's
// status is cleared before the manager window builds it.
TEST_F(PrinterMonitorTest, AKeptAnswerOutlivesNeitherItsLinkNorAStatusReset) {
  ports.setting = "P1";
  TestPropertyLists duplex;
  duplex.Number(prop::kDuplexUnit, 1);
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
  } cases[] = {
      {"link reopened", [&] { monitor->Reopen(); }},
      {"agent stopping", [&] { AgentEvent(kAgentStopping); }},
      {"last window gone", [&] { monitor->RemoveWindow(1); }},
  };
  for (const Case& c : cases) {
    monitor->AddWindow(1);
    monitor->OnPropertyReply(monitor->agent_handle(), 0, duplex.count(), duplex.lists());
    c.meanwhile();
    monitor->AddWindow(1);
    windows.posts.clear();
    monitor->BuildPropertyOptions();
    EXPECT_EQ(record->Fields().options_text, "") << c.name;
    EXPECT_TRUE(windows.posts.empty()) << c.name;
    monitor->RemoveWindow(1);
  }
}

// A property answer arrives on the library's dispatcher thread while the manager's window
// clears the record's status: the answer, held there just after its status notice, builds
// no options text after the clear, and the window hears no options notice from it.
TEST_F(PrinterMonitorTest, AnAnswerOlderThanAStatusClearBuildsNoOptionsAfterIt) {
  constexpr auto kHung = std::chrono::seconds(60);
  ports.setting = "P1";
  // The device's ports changed: the next timer step reads them, and since "SelectPort" (P1)
  // is no longer the port the printer takes (P2), it clears the record's status.
  auto ports_changed = [&] {
    agent.device_ports = "P1,P2";
    ports.current = "P2";
    AgentEvent(kDeviceInfoChanged);
  };
  struct Case {
    const char* name;
    std::function<void()> before;  // before the answer comes
    std::function<void()> clear;   // on the manager window's thread, while the answer is held
    Messages heard;                // by the window, from the answer's status notice on
  } cases[] = {
      {"timer step reading device information an agent event changed", ports_changed,
       [&] { monitor->TimerStep(); },
       {ZXN_STATUS_CHANGED, ZXN_DEVICE_CHANGED, ZXN_STATUS_CHANGED}},
      {"reset clearing the status", [] {}, [&] { monitor->Reset(false, false, false, true); },
       {ZXN_STATUS_CHANGED, ZXN_STATUS_CHANGED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent.device_ports = "P1";
    ports.current = "P1";
    monitor->AddWindow(1);
    record->fields.status_code = 10000;
    record->fields.status_flags = 0x2080;
    c.before();
    windows.posts.clear();

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    const std::thread::id window_thread = std::this_thread::get_id();
    windows.on_post = [&](const Posted& p) {
      if (p.message != ZXN_STATUS_CHANGED || std::this_thread::get_id() == window_thread) return;
      std::unique_lock<std::mutex> hold(mutex);
      held = true;
      changed.notify_all();
      changed.wait_for(hold, kHung, [&] { return released; });
    };
    TestPropertyLists answer;
    answer.Number(prop::kStatusCode, 40030).Number(prop::kOnlineState, 3)
        .Number(prop::kDuplexUnit, 1);
    const AgentHandle handle = monitor->agent_handle();
    std::thread dispatcher;
    {
      std::unique_lock<std::mutex> hold(mutex);
      dispatcher = std::thread(
          [&] { monitor->OnPropertyReply(handle, 0, answer.count(), answer.lists()); });
      EXPECT_TRUE(changed.wait_for(hold, kHung, [&] { return held; })) << "no status notice";
    }
    c.clear();
    {
      std::lock_guard<std::mutex> hold(mutex);
      released = true;
      changed.notify_all();
    }
    dispatcher.join();
    windows.on_post = nullptr;
    // The manager's window runs the step the answer asked it for, as it would.
    Messages to_manager = windows.MessagesTo(kManager);
    if (std::find(to_manager.begin(), to_manager.end(), ZXM_PROPERTY_OPTIONS) != to_manager.end())
      monitor->BuildPropertyOptions();

    EXPECT_EQ(windows.MessagesTo(1), c.heard);
    MonitorRecord r = record->Fields();
    EXPECT_EQ(r.status_code, 0u);
    EXPECT_EQ(r.options_text, "");
    monitor->RemoveWindow(1);
    windows.posts.clear();
  }
}

// An answer that meets a record it cannot lock, where its status is written or where the
// manager window stores its options text, is not lost: the next timer step asks for the
// device properties again, also when the retries after time-outs are used up, and the
// answer to that is applied. A clearing of the status meanwhile stays: nothing of the lost
// answer comes after it.
TEST_F(PrinterMonitorTest, AnAnswerThatMeetsALockedRecordIsAskedForAgain) {
  ports.setting = "P1";
  plugin.supported = {prop::kStatusCode, prop::kDuplexUnit};
  TestPropertyLists answer;
  answer.Number(prop::kStatusCode, 40030).Number(prop::kOnlineState, 3)
      .Number(prop::kDuplexUnit, 1);
  auto reply = [&] {
    monitor->OnPropertyReply(monitor->agent_handle(), 0, answer.count(), answer.lists());
  };
  // The manager's window runs the step an answer asked it for, as it would.
  auto run_manager_step = [&] {
    Messages to_manager = windows.MessagesTo(kManager);
    if (std::find(to_manager.begin(), to_manager.end(), ZXM_PROPERTY_OPTIONS) != to_manager.end())
      monitor->BuildPropertyOptions();
    windows.posts.clear();
  };
  struct Case {
    const char* name;
    bool refused_for_status;   // the record refuses the answer's status
    bool refused_for_options;  // ... or the options text the manager's window builds
    bool cleared_meanwhile;    // the status is cleared before the next timer step
  } cases[] = {
      {"status refused", true, false, false},
      {"options text refused", false, true, false},
      {"status refused, then the status cleared", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    monitor->AddWindow(1);
    record->fields.status_code = 10000;
    record->fields.status_flags = 0x2080;
    // The fifth read since the reset: no retry after a time-out would be left.
    for (int i = 0; i < 5; ++i) monitor->ReadProperties(i == 0);
    agent.TakeCalls();
    windows.posts.clear();

    record->refuse = c.refused_for_status;
    reply();
    record->refuse = c.refused_for_options;
    run_manager_step();
    record->refuse = false;
    if (c.cleared_meanwhile) monitor->Reset(false, false, false, true);

    monitor->TimerStep();  // the next step, no time later
    EXPECT_EQ(agent.TakeCalls(), Calls(1, "data P1 2"));
    if (c.cleared_meanwhile) {
      EXPECT_EQ(record->Fields().status_code, 0u);
      EXPECT_EQ(record->Fields().options_text, "");
    }
    reply();
    run_manager_step();
    MonitorRecord r = record->Fields();
    EXPECT_EQ(r.status_code, 40030u);
    EXPECT_EQ(r.status_flags, 0x10000Au);
    EXPECT_EQ(r.options_text, "duplex");
    monitor->TimerStep();  // asked once
    EXPECT_TRUE(agent.TakeCalls().empty());

    monitor->RemoveWindow(1);
    windows.posts.clear();
    agent.TakeCalls();
  }
}

TEST_F(PrinterMonitorTest, EndingTheMonitoringClosesTheLinkAndForgetsTheWindows) {
  monitor->AddWindow(1);
  agent.TakeCalls();
  TakeMessages(1);
  monitor->EndMonitoring(ZXN_PRINTER_RENAMED);
  EXPECT_EQ(TakeMessages(1), (Messages{ZXN_PRINTER_RENAMED}));
  EXPECT_EQ(agent.TakeCalls(), (Calls{"unsubscribe 1", "close 1"}));
  EXPECT_FALSE(monitor->HasRecord());
  EXPECT_TRUE(monitor->windows().Empty());
  monitor->TimerStep();
  EXPECT_TRUE(agent.TakeCalls().empty());
}

TEST_F(PrinterMonitorTest, NotificationsOnAnotherThreadWhileWindowsComeAndGo) {
  monitor->AddWindow(1);
  std::atomic<bool> done{false};
  std::thread dispatcher([&] {
    uint32_t code = 1;
    while (!done) Status(nullptr, 0x80, 10000 + (code++ % 7));
  });
  for (int i = 0; i < 200; ++i) {
    monitor->AddWindow(2);
    monitor->RemoveWindow(2);
  }
  done = true;
  dispatcher.join();
  EXPECT_TRUE(monitor->windows().Contains(1));
}

}  // namespace
}  // namespace zp
