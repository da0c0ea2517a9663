#include "agent/portable/mib_device.h"

#include <gtest/gtest.h>

#include "agent/portable/device_registry.h"
#include "agent/tests/mib_test_fakes.h"
#include "contracts/portable/status_codes.h"

namespace zp {
namespace {

using testing::FakeClock;
using testing::FakeClockEvent;
using testing::FakeMibLibrary;
using testing::MibAddress;
using testing::MibAnswer;
using testing::MibInt;
using testing::MibText;
using Lines = std::vector<std::string>;

// A subscriber that logs status events as "status <code> <error> <flags>" and job events
// as "job <id> <state in hex>".
class EventLog final : public QNEventSink {
 public:
  int Notify(QNSubscriberList*, uint32_t event, const char*, uint32_t param, uint32_t result,
             uint32_t n, const PropertyList* lists) override {
    char line[64];
    if (event == 2)
      std::snprintf(line, sizeof(line), "status %u %u %X", unsigned(lists[0].values[0].value),
                    unsigned(lists[1].values[0].value), result);
    else
      std::snprintf(line, sizeof(line), "job %u %X", param, result);
    lines.push_back(line);
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
  Lines Take() {
    Lines out;
    out.swap(lines);
    return out;
  }
  Lines lines;
};

// The status event the device sends for a status code, error and online state.
std::string Status(uint32_t code, uint32_t error, uint32_t state) {
  char line[64];
  std::snprintf(line, sizeof(line), "status %u %u %X", code, error, MapStatusCode(code, state));
  return line;
}

MibAnswer StatusAnswer(uint32_t status, uint32_t error, uint32_t online, int32_t result = 0) {
  MibAnswer a;
  a.result = result;
  a.entries.emplace_back(kMibStatusCode, MibInt(status));
  a.entries.emplace_back(kMibErrorCode, MibInt(error));
  a.entries.emplace_back(kMibOnlineState, MibInt(online));
  return a;
}

MibAnswer TimedOut() {
  MibAnswer a;
  a.result = kMibResultTimedOut;
  return a;
}

class MibDeviceTest : public ::testing::Test {
 protected:
  MibDeviceTest()
      : library(&clock), manager([] { return 1u; }) {
    MibProtoState record{kProtoUdp, 0, 0};
    manager.Start(library.Table(), 1, &record);
    auto e = std::make_unique<FakeClockEvent>(clock, library);
    event = e.get();
    device = std::make_unique<QNMibDevice>(clock, &manager, MibAddress(2), "MIB", std::move(e));
    device->SetDeviceHandle(0x80020001);
    library.TakeCalls();
  }
  // Subscribes the log; the device asks for the status at once.
  void Subscribe(MibAnswer first) {
    library.Script("get", kMibStatusCode, std::move(first));
    device->Subscribe(&log, nullptr, 1 | 2, 0);
    library.DeliverAll();
  }
  void Poll(uint32_t level, MibAnswer answer) {
    library.Script("get", kMibStatusCode, std::move(answer));
    device->Poll(level);
    library.DeliverAll();
  }
  void Trap(int32_t status, int32_t generic, const DeviceAddressPair& from,
            std::vector<std::pair<MibObjectHandle, uint32_t>> values = {}) {
    std::vector<testing::OwnedMibValue> owned;
    std::vector<MibRowEntry> rows;
    for (auto& v : values) owned.push_back(MibInt(v.second));
    for (size_t i = 0; i < values.size(); ++i)
      rows.push_back({values[i].first, owned[i].get(), 0, {}});
    library.trap_callback(&from, status, 0, 0, generic, 1, 0, static_cast<uint16_t>(rows.size()),
                          rows.data(), library.trap_context);
  }
  FakeClock clock{1000};
  FakeMibLibrary library;
  QNMibManager manager;
  EventLog log;  // outlives the device, which holds it as a subscriber
  FakeClockEvent* event;
  std::unique_ptr<QNMibDevice> device;
};

TEST(MibDeviceRules, PollIntervalsAndJobLines) {
  const uint32_t intervals[] = {20000, 5000, 10000, 20000, 40000, 60000, 60000};
  for (uint32_t level = 0; level < 7; ++level) {
    EXPECT_EQ(MibPollInterval(level, true), intervals[level]) << level;
    EXPECT_EQ(MibPollInterval(level, false), 60000u) << level;
  }
  struct Case {
    const char* line;
    bool found;
    uint32_t id;
  } cases[] = {{"  1f printing", true, 31}, {"\t0A", true, 10}, {"123456789", true, 0x12345678},
               {"zz 12", false, 0},          {"", false, 0},     {" \t ", false, 0},
               {"7fffffffff", true, 0x7fffffff}};
  for (const Case& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(ParseMibJobId(c.line, std::strlen(c.line), &id), c.found) << c.line;
    if (c.found) {
      EXPECT_EQ(id, c.id) << c.line;
    }
  }
}

TEST_F(MibDeviceTest, FirstSubscriberOpensRegistersAndAsksForTheStatus) {
  Subscribe(StatusAnswer(10001, 0, 3));
  EXPECT_EQ(library.TakeCalls(),
            (Lines{"register-trap", "open-job", "open", "get 1000018A 1000018B 1000017E"}));
  EXPECT_EQ(log.Take(), Lines{"status 10001 0 0"});
  device->Unsubscribe(log);
  EXPECT_EQ(library.TakeCalls(), (Lines{"close 1", "unregister-trap", "close-job"}));
  EXPECT_FALSE(device->SessionOpen());
}

TEST_F(MibDeviceTest, StatusRepliesBecomeStatusEvents) {
  Subscribe(StatusAnswer(10001, 0, 3));
  log.Take();
  struct Case {
    MibAnswer answer;
    Lines events;
  };
  std::vector<Case> cases;
  cases.push_back({StatusAnswer(15001, 7, 3), {Status(15001, 7, 3)}});
  cases.push_back({StatusAnswer(15001, 7, 4), {Status(15001, 7, 4)}});
  // 20000 or more is offline whatever the online state says.
  cases.push_back({StatusAnswer(30090, 0, 3), {Status(30090, 0, 4)}});
  // Only the low 16 bits count.
  cases.push_back({StatusAnswer(0x10000 + 10001, 0, 3), {Status(10001, 0, 3)}});
  // An online state other than 3 or 4 gives no event; nor does an error answer, which is
  // not a failure either.
  cases.push_back({StatusAnswer(15001, 0, 5), {}});
  cases.push_back({StatusAnswer(15001, 0, 3, kMibResultNoSuchName), {}});
  for (Case& c : cases) {
    clock.Advance(5000);
    Poll(1, std::move(c.answer));
    EXPECT_EQ(log.Take(), c.events);
  }
  EXPECT_EQ(device->FailureCount(), 0u);
}

TEST_F(MibDeviceTest, ThreeFailedPollsReportTheStatusUnknown) {
  Subscribe(StatusAnswer(10001, 0, 3));
  log.Take();
  for (int i = 1; i <= 3; ++i) {
    clock.Advance(5000);
    Poll(1, TimedOut());
    EXPECT_EQ(device->FailureCount(), uint32_t(i));
    EXPECT_EQ(log.Take(), i < 3 ? Lines{} : Lines{"status 0 0 0"});
  }
  // A status resets the count (with no status known the next poll comes after 60000 ms).
  clock.Advance(60000);
  Poll(1, StatusAnswer(10001, 0, 3));
  EXPECT_EQ(device->FailureCount(), 0u);
  EXPECT_EQ(log.Take(), Lines{"status 10001 0 0"});
}

TEST_F(MibDeviceTest, ColdStartTrapCountsAsTheFirstFailure) {
  Subscribe(StatusAnswer(10001, 0, 3));
  log.Take();
  Trap(0, 0, MibAddress(2));
  EXPECT_EQ(device->FailureCount(), 1u);
  clock.Advance(5000);
  Poll(1, TimedOut());
  EXPECT_TRUE(log.Take().empty());
  clock.Advance(5000);
  Poll(1, TimedOut());
  EXPECT_EQ(log.Take(), Lines{"status 0 0 0"});
}

TEST_F(MibDeviceTest, PollScheduleFollowsLevelAndKnownStatus) {
  Subscribe(StatusAnswer(10001, 0, 3));
  library.TakeCalls();
  auto polled = [&](uint32_t level) {
    device->Poll(level);
    library.DeliverAll();
    return !library.TakeCalls().empty();
  };
  library.Script("get", kMibStatusCode, StatusAnswer(10001, 0, 3));
  clock.Advance(4999);
  EXPECT_FALSE(polled(1));
  clock.Advance(1);
  EXPECT_TRUE(polled(1));  // a known status at level 1: every 5000 ms
  // No status known: every 60000 ms.
  device->StatusUpdate(0, 0, 0);
  device->StatusUpdate(0, 0, 0);
  device->StatusUpdate(0, 0, 0);
  ASSERT_EQ(device->StoredStatus().status, 0u);
  clock.Advance(59999);
  EXPECT_FALSE(polled(1));
  clock.Advance(1);
  EXPECT_TRUE(polled(1));
  // While a poll is unanswered no other is sent.
  clock.Advance(60000);
  EXPECT_FALSE(polled(1));
}

// The library holds a fixed number of sessions (64; two here). Printers past the limit are
// told apart at once, cost no request on any poll, and the next new subscriber of such a
// printer tries the open again, which succeeds once a session has been freed.
TEST_F(MibDeviceTest, PrintersPastTheSessionLimitReportTheStatusUnknownWithoutRetrying) {
  library.session_limit = 2;
  std::vector<std::unique_ptr<QNMibDevice>> devices;
  std::vector<std::unique_ptr<EventLog>> logs;
  for (uint8_t i = 0; i < 3; ++i) {
    devices.push_back(std::make_unique<QNMibDevice>(clock, &manager, MibAddress(10 + i), "MIB"));
    logs.push_back(std::make_unique<EventLog>());
  }
  auto subscribe = [&](size_t i, EventLog* sink) {
    library.Script("get", kMibStatusCode, StatusAnswer(10001, 0, 3));
    devices[i]->Subscribe(sink, nullptr, 1 | 2, 0);
    library.DeliverAll();
  };
  struct Case {
    size_t device;
    bool session;
    Lines events;
  } cases[] = {
      {0, true, {"status 10001 0 0"}},
      {1, true, {"status 10001 0 0"}},  // at the limit
      {2, false, {"status 0 0 0"}},     // past it: told at once, not after the resend
  };
  for (const Case& c : cases) {
    subscribe(c.device, logs[c.device].get());
    EXPECT_EQ(devices[c.device]->SessionOpen(), c.session) << c.device;
    EXPECT_EQ(logs[c.device]->Take(), c.events) << c.device;
  }
  library.TakeCalls();

  // Polls of the unwatched printer neither open nor ask, however often they come.
  for (int tick = 0; tick < 40; ++tick) {
    clock.Advance(3000);
    devices[2]->Poll(1);
  }
  library.DeliverAll();
  EXPECT_EQ(library.TakeCalls(), Lines{});
  EXPECT_EQ(logs[2]->Take(), Lines{"status 0 0 0"});  // the base resend, once a minute

  // A session freed is not taken by a poll; the next new subscriber takes it.
  devices[0]->Unsubscribe(*logs[0]);
  library.TakeCalls();
  devices[2]->Poll(1);
  EXPECT_FALSE(devices[2]->SessionOpen());
  EventLog second;
  subscribe(2, &second);
  EXPECT_TRUE(devices[2]->SessionOpen());
  EXPECT_EQ(library.TakeCalls(), (Lines{"open", "get 1000018A 1000018B 1000017E"}));
  EXPECT_EQ(second.Take(), Lines{"status 10001 0 0"});
  devices.clear();  // before the logs they hold
}

TEST_F(MibDeviceTest, PollsAlsoWhenTheTrapListenerCouldNotStart) {
  library.register_trap_result = -1;
  Subscribe(StatusAnswer(10001, 0, 3));
  log.Take();
  clock.Advance(20000);
  Poll(3, StatusAnswer(15001, 0, 3));
  EXPECT_EQ(log.Take(), Lines{Status(15001, 0, 3)});
}

TEST_F(MibDeviceTest, TrapsChangeTheStatusOnlyFromTheDeviceWithAKnownCommunity) {
  Subscribe(StatusAnswer(10001, 0, 3));
  log.Take();
  const std::vector<std::pair<MibObjectHandle, uint32_t>> offline = {
      {kMibStatusCode, 40010}, {kMibErrorCode, 3}, {kMibOnlineState, 4}};
  Trap(static_cast<int32_t>(0x80040000u), 6, MibAddress(2), offline);  // unknown community
  Trap(0, 6, MibAddress(9), offline);                                 // another address
  Trap(0, 4, MibAddress(2), offline);                                 // generic 4: ignored
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(device->FailureCount(), 0u);
  Trap(0, 6, MibAddress(2, 1025), offline);  // the device's address from another port
  EXPECT_EQ(log.Take(), Lines{Status(40010, 3, 4)});
  Trap(0, 6, MibAddress(2), {{kMibStatusCode, 20005}});  // no online state: offline
  EXPECT_EQ(log.Take(), Lines{Status(20005, 0, 4)});
}

TEST_F(MibDeviceTest, JobNotificationsAndStatusesThatClearJobs) {
  Subscribe(StatusAnswer(10001, 0, 3));
  log.Take();
  testing::OwnedMibValue line = MibText("  1f job line");
  MibVarEntry entry{kMibJobLine, line.get()};
  library.job_callback(&library.address, 1, 1, &entry, library.job_context);
  const DeviceAddressPair other = MibAddress(9);
  library.job_callback(&other, 1, 1, &entry, library.job_context);  // not the device's
  EXPECT_EQ(device->JobCount(), 1u);
  library.job_callback(&library.address, 1, 0, &entry, library.job_context);
  EXPECT_EQ(device->JobCount(), 0u);
  library.job_callback(&library.address, 1, 1, &entry, library.job_context);
  EXPECT_EQ(device->JobCount(), 1u);
  clock.Advance(5000);
  Poll(1, StatusAnswer(10030, 0, 3));  // clears the device's jobs
  EXPECT_EQ(device->JobCount(), 0u);
}

// The last subscriber leaves while a property read waits for the printer: the read keeps
// the session, gets its answer, and the session closes after the read.
TEST_F(MibDeviceTest, LastSubscriberLeavingDuringAReadLeavesTheReadItsSession) {
  Subscribe(StatusAnswer(10001, 0, 3));
  library.TakeCalls();
  MibAnswer status;
  status.entries.emplace_back(kMibStatusCode, MibInt(10001));
  library.Script("get", kMibStatusCode, std::move(status));
  event->before_wait = [&] { device->Unsubscribe(log); };
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 1);
  PropertyList list{0x10003, 0, 0, nullptr};
  EXPECT_EQ(device->GetPrinterData(testing::Owner(
                testing::NewPropertyReadReply(endpoint, 1, clock.Now(), testing::Lists(1, &list)))),
            0);
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, 0);
  EXPECT_EQ(testing::DescribeLists(sent[0].bytes), "#65539: n10001");
  const Lines calls = library.TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "close 1");
  EXPECT_FALSE(device->SessionOpen());
}

TEST_F(MibDeviceTest, IdentityReadsTheModelWithABoundedWait) {
  MibAnswer model;
  model.entries.emplace_back(kMibModelName, MibText("Kelvo LX-9"));
  library.Script("get", kMibModelName, std::move(model));
  DiscoveredDevice found{};
  EXPECT_EQ(device->GetDeviceIdentity(&found), 0);
  EXPECT_STREQ(found.model, "Kelvo LX-9");
  EXPECT_STREQ(found.kind, "MIB");
  EXPECT_EQ(library.TakeCalls(), (Lines{"open", "get 10000000", "close 1"}));

  // A lost answer: the wait ends after its bound, the identity has no model.
  auto fresh = std::make_unique<QNMibDevice>(clock, &manager, MibAddress(3), "MIB",
                                             std::make_unique<FakeClockEvent>(clock, library));
  const uint32_t start = clock.Now();
  EXPECT_EQ(fresh->GetDeviceIdentity(&found), 0);
  EXPECT_STREQ(found.model, "");
  EXPECT_EQ(clock.Now() - start, kMibReplyWaitMs);

  // Without a session: -14.
  library.open_result = -1;
  auto closed = std::make_unique<QNMibDevice>(clock, &manager, MibAddress(4), "MIB");
  EXPECT_EQ(closed->GetDeviceIdentity(&found), kMibReadNoSession);
  QNMibDevice without(clock, nullptr, MibAddress(5), "MIB");
  EXPECT_EQ(without.Open(), -1);
  EXPECT_EQ(without.GetDeviceIdentity(&found), kMibReadNoSession);
  uint8_t info[240];
  EXPECT_EQ(without.GetDeviceInfo(info), 0);
  EXPECT_EQ(info[4], 2);
  EXPECT_STREQ(reinterpret_cast<char*>(info + 8), "MIB");
}

}  // namespace
}  // namespace zp
