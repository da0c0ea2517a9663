// The control-protocol device over the real dqtpAPI.dll (loaded by full path from the
// test's folder, as the agent loads it) against the simulated printer at ZP_DQTP_PRINTER,
// over UDP and over the IEEE 1284.4 stand-in:
// status from the registration's events, jobs through their states and a cancel, property
// reads of the printer's values, a printer that stops answering and comes back, and a
// printer opened again while its old device's end waits for the end pool. The device's time
// rules run on a test clock; the library's own waits are real.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/busy_end_pool.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/dqtp_device.h"
#include "agent/win32/dqtp_library_loader.h"
#include "base/portable/byte_io.h"
#include "contracts/portable/status_codes.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

class EventLog final : public QNEventSink {
 public:
  int Notify(QNSubscriberList*, uint32_t event, const char*, uint32_t param, uint32_t result,
             uint32_t n, const PropertyList* lists) override {
    std::lock_guard<std::mutex> hold(lock);
    if (event == kEventStatus && n > 0) statuses.push_back(static_cast<uint32_t>(lists[0].values[0].value));
    if (event == kEventJobs) jobs.push_back({param, result});
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
  ::testing::AssertionResult SawStatus(uint32_t code) {
    std::lock_guard<std::mutex> hold(lock);
    auto seen = test::Seen(std::find(statuses.begin(), statuses.end(), code) != statuses.end())
                << "statuses heard:";
    for (uint32_t s : statuses) seen << " " << s;
    return seen;
  }
  ::testing::AssertionResult SawJob(uint32_t job, uint32_t state) {
    std::lock_guard<std::mutex> hold(lock);
    bool saw = false;
    for (const auto& j : jobs) saw = saw || (j.first == job && (j.second & state) == state);
    auto seen = test::Seen(saw) << "job events heard (job/state):";
    for (const auto& j : jobs) seen << " " << j.first << "/0x" << std::hex << j.second << std::dec;
    return seen;
  }
  std::mutex lock;
  std::vector<uint32_t> statuses;
  std::vector<std::pair<uint32_t, uint32_t>> jobs;
};

// Waits (bounded only so that a hang fails) for a condition that a library thread brings
// about.
template <typename F>
auto Eventually(F done, DWORD ms = test::kHungMs) {
  return test::WaitUntil(done, ms, 50);
}

class DqtpDeviceWineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
  }
  void SetUp() override {
    ASSERT_EQ(LoadDqtpLibrary(kDqtpLibraryFile, &library, &module), 0);
    dqtp::SimControl("{\"cmd\": \"switch\", \"silent\": false}");
    dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");
  }
  void TearDown() override { UnloadDqtpLibrary(&library, module); }

  DeviceAddressPair PrinterAddress() {
    DeviceAddressPair p{};
    p.kind = kAddressUdp;
    p.address[0] = 2;
    const uint32_t ip = inet_addr(dqtp::SimPrinterAddress());
    std::memcpy(p.address + 4, &ip, 4);
    return p;
  }

  DqtpLibrary library;
  HMODULE module = nullptr;
  testing::FakeClock clock{1000};
  EventLog log;
};

TEST_F(DqtpDeviceWineTest, StatusJobsPropertiesAndSilence) {
  QNDqtpDevice device(clock, library, PrinterAddress(), kDeviceKindDqtp);
  device.SetDeviceHandle(0x80040001);
  device.Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0);
  ASSERT_TRUE(device.IsBound());
  EXPECT_EQ(device.ProductName(), "ZP-SIM 1000");
  EXPECT_TRUE(Eventually([&] { return log.SawStatus(10001); }));

  // A status change reaches the subscriber through the printer's event report.
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 40010, \"online\": 0, \"errors\": [40010]}");
  EXPECT_TRUE(Eventually([&] { return log.SawStatus(40010); }));
  EXPECT_TRUE(Eventually([&] {
    return test::Seen(device.StoredStatus().flags & kStatusOffline)
           << "status flags 0x" << std::hex << device.StoredStatus().flags;
  }));

  // Jobs through their states, then a cancel.
  const std::string added = dqtp::SimControl("{\"cmd\": \"add_job\", \"name\": \"report\", \"state\": 4}");
  const size_t at = added.find("\"job\":");
  ASSERT_NE(at, std::string::npos) << "answer: [" << added << "] status " << device.StoredStatus().status;
  const uint32_t job = static_cast<uint32_t>(std::stoul(added.substr(at + 6)));
  EXPECT_TRUE(Eventually([&] { return log.SawJob(job, kJobArrivedAtPrinter); }));
  dqtp::SimControl("{\"cmd\": \"job_state\", \"job\": " + std::to_string(job) + ", \"state\": 5}");
  EXPECT_TRUE(Eventually([&] { return log.SawJob(job, kJobReadyOnPrinter); }));
  testing::FakeTransport client;
  ASSERT_EQ(device.SetJob(testing::Owner(testing::NewClientReply(
                std::make_shared<AgentEndpoint>(client, 1), QNRQ_SET_JOB, clock.Now(), 0, 0,
                testing::JobChange(job, 0, nullptr, 0, 3)))),
            0);
  EXPECT_TRUE(Eventually([&] { return log.SawJob(job, kJobDeleted); }));
  EXPECT_TRUE(Eventually([&] { return device.Jobs().empty(); })) << "the device kept its jobs";

  // Property reads return the printer's values.
  PropertyValue none{};
  PropertyList lists[3] = {{0x10002, 16, 0, &none}, {0x10003, 16, 0, &none}, {0x10008, 16, 0, &none}};
  DqtpListValues values[3];
  ASSERT_EQ(device.ReadProperties(3, lists, values), 0);
  EXPECT_STREQ(ValueText(lists[0].values[0]), "SIM-PRINTER");
  EXPECT_EQ(lists[1].values[0].value, 40010u);
  ASSERT_EQ(lists[2].count, 1u);

  // The printer stops answering: the next status read clears the status; it comes back.
  dqtp::SimControl("{\"cmd\": \"switch\", \"silent\": true}");
  clock.Advance(90000);
  device.Poll(3);
  EXPECT_TRUE(Eventually([&] {
    return test::Seen(device.StoredStatus().status == 0)
           << "stored status " << device.StoredStatus().status;
  }));
  dqtp::SimControl("{\"cmd\": \"switch\", \"silent\": false}");
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");
  clock.Advance(90000);
  device.Poll(3);
  EXPECT_TRUE(Eventually([&] {
    return test::Seen(device.StoredStatus().status == 10001)
           << "stored status " << device.StoredStatus().status;
  }));

  device.Unsubscribe(log);
  EXPECT_FALSE(device.IsBound());
}

// A tray record's flags, name and u32 words from offset 68 as "flags name w1 w2".
std::string TrayRecord(const PropertyValue& v) {
  const uint8_t* b = ValueBytes(v);
  std::string out = std::to_string(LoadLe16(b)) + " " + reinterpret_cast<const char*>(b + 2);
  for (size_t at = 68; at + 4 <= v.length; at += 4)
    out += " " + std::to_string(static_cast<int32_t>(LoadLe32(b + at)));
  return out;
}

// The values the printer keeps in its tray attributes and in its tables, read through the
// real library: conversions of the decoded trays (with the capacities read on the side),
// and table walks of several blocks.
TEST_F(DqtpDeviceWineTest, TraysAndTables) {
  QNDqtpDevice device(clock, library, PrinterAddress(), kDeviceKindDqtp);
  device.Subscribe(&log, nullptr, kEventStatus, 0);
  ASSERT_TRUE(device.IsBound());
  dqtp::SimControl("{\"cmd\": \"clear_log\"}");
  PropertyValue none{};
  const uint32_t ids[] = {0x21001, 0x21002, 0x30010, 0x30016, 0xE2, 0xF1, 0x104,
                          0x30020, 0x20002, 0x20004, 0x20006, 0x30060};
  constexpr uint32_t n = sizeof ids / sizeof ids[0];
  PropertyList lists[n];
  for (uint32_t i = 0; i < n; ++i) lists[i] = {ids[i], 16, 0, &none};
  DqtpListValues values[n];
  ASSERT_EQ(device.ReadProperties(n, lists, values), 0);
  const auto number = [&](uint32_t i) { return static_cast<int32_t>(lists[i].values[0].value); };
  for (uint32_t i = 0; i < n; ++i) ASSERT_GE(lists[i].count, 1u) << std::hex << ids[i];
  EXPECT_EQ(number(0), 3);
  EXPECT_EQ(number(1), 6) << "CASSETTE2 takes envelopes";
  ASSERT_EQ(lists[2].count, 3u);
  EXPECT_STREQ(ValueText(lists[2].values[2]), "CASSETTE2");
  ASSERT_EQ(lists[3].count, 3u);
  EXPECT_EQ(TrayRecord(lists[3].values[0]), "49 MANUAL 100 -3");
  EXPECT_EQ(TrayRecord(lists[3].values[1]), "49 CASSETTE1 250 100");
  EXPECT_EQ(TrayRecord(lists[3].values[2]), "49 CASSETTE2 500 -2");
  EXPECT_EQ(number(4), 7) << "CASSETTE2 holds B5";
  EXPECT_EQ(number(5), -2);
  EXPECT_EQ(number(6), 3);
  ASSERT_EQ(lists[7].count, 2u);
  EXPECT_EQ(TrayRecord(lists[7].values[1]), "3 FACEUP 40");
  EXPECT_EQ(number(8), 1);
  EXPECT_EQ(number(9), 2048);
  EXPECT_EQ(number(10), 24576);
  ASSERT_EQ(lists[11].count, 3u);
  EXPECT_STREQ(ValueText(lists[11].values[2]), "ESCP");

  // Every later block of a walk hands back the continuation of the block before it.
  const std::string logged = dqtp::SimControl("{\"cmd\": \"log\"}");
  const std::string block = "\"data\": \"000002592014";
  std::string previous_reply;
  int later_blocks = 0;
  for (size_t at = logged.find(block); at != std::string::npos; at = logged.find(block, at + 1)) {
    const std::string data = logged.substr(at + 9, 32);
    const size_t reply_at = logged.find("\"reply\": \"", at);
    ASSERT_NE(reply_at, std::string::npos);
    const std::string reply = logged.substr(reply_at + 10, 16);
    if (data.substr(20, 2) == "03") {
      ++later_blocks;
      EXPECT_EQ(data.substr(12, 4), previous_reply.substr(12, 4));
    }
    previous_reply = reply;
  }
  EXPECT_EQ(later_blocks, 3) << "versions and both size walks span two blocks";

  // A status the printer cannot hold is refused, and the printer keeps answering.
  const std::string refused = dqtp::SimControl("{\"cmd\": \"status\", \"errors\": 5}");
  EXPECT_NE(refused.find("\"ok\": false"), std::string::npos) << refused;
  EXPECT_NE(refused.find("errors must be a list"), std::string::npos) << refused;
  PropertyList status{0x10003, 16, 0, &none};
  DqtpListValues status_value;
  ASSERT_EQ(device.ReadProperties(1, &status, &status_value), 0);
  EXPECT_EQ(status.values[0].value, 10001u);
  device.Unsubscribe(log);
}

// The same status path over IEEE 1284.4: a printer on LPT1, which the stand-in 1284.4
// library (QNQBTNT.DLL beside dqtpAPI.dll) reaches at the simulated printer.
TEST_F(DqtpDeviceWineTest, StatusOverIeee1284Port) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Platform\\Qbt", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char* printer = dqtp::SimPrinterAddress();
  RegSetValueExA(key, "LPT1", 0, REG_SZ, reinterpret_cast<const BYTE*>(printer),
                 lstrlenA(printer) + 1);
  RegCloseKey(key);
  DeviceAddressPair port{};
  port.kind = kAddressLocalControlProtocol;
  port.address[0] = 0x07, port.address[1] = 0x97;  // a local port
  port.address[2] = 1;                              // LPT1
  port.address[3] = 0x11;                           // the peripheral's socket
  QNDqtpDevice device(clock, library, port, kDeviceKindDqtp);
  EXPECT_EQ(device.ListSize(), 1024);
  device.Subscribe(&log, nullptr, kEventJobs | kEventStatus, 0);
  ASSERT_TRUE(device.IsBound());
  EXPECT_EQ(device.MachineName(), "SIM-PRINTER");
  EXPECT_TRUE(Eventually([&] { return log.SawStatus(10001); }));
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 40010, \"online\": 0, \"errors\": [40010]}");
  EXPECT_TRUE(Eventually([&] { return log.SawStatus(40010); }));
  device.Unsubscribe(log);
  EXPECT_FALSE(device.IsBound());
}

// A printer closed and opened again while the end pool cannot run the old device's end at
// once (its one worker held): the new device waits for the printer's address without a
// worker of the devices' work, and once the old device has ended (its registration withdrawn
// and its end point unbound through the real library) it binds and its subscriber hears the
// printer's status, without any poll (the devices' clock stands still). The printer then
// holds the new device's registration only, and none once it has gone.
TEST_F(DqtpDeviceWineTest, ReopenBehindABusyEndPool) {
  const int before = dqtp::SimPrinterRegistrations();
  ASSERT_GE(before, 0) << "the printer does not say what it holds";
  auto printer_holds = [](int registrations) {
    return Eventually([&] {
      const int held = dqtp::SimPrinterRegistrations();
      return test::Seen(held == registrations)
             << "the printer holds " << held << " registrations, not " << registrations;
    });
  };
  DeviceWorkPool work(1), ends(1);
  testing::HeldWorkers workers;
  ASSERT_TRUE(workers.Hold(ends, 1));
  EventLog old_log;
  auto* old_device = new QNDqtpDevice(clock, library, PrinterAddress(), kDeviceKindDqtp,
                                      work.MakeQueue(), ends);
  old_device->Subscribe(&old_log, nullptr, kEventStatus, 0);
  ASSERT_TRUE(Eventually([&] { return old_log.SawStatus(10001); }));
  ASSERT_TRUE(Eventually([&] { return old_device->IsRegistered(); }));
  ASSERT_TRUE(printer_holds(before + 1));
  std::atomic<bool> ended{false};
  old_device->End([&] { ended = true; });

  QNDqtpDevice device(clock, library, PrinterAddress(), kDeviceKindDqtp, work.MakeQueue(), ends);
  device.Subscribe(&log, nullptr, kEventStatus, 0);
  ASSERT_TRUE(Eventually([&] { return library.owners->Waiting() == 1; }))
      << "the new device never came to wait for the printer's address";
  workers.LetGo();
  ASSERT_TRUE(Eventually([&] { return ended.load(); })) << "the old device never ended";
  EXPECT_TRUE(Eventually([&] { return log.SawStatus(10001); }));
  EXPECT_TRUE(Eventually([&] { return device.IsRegistered(); }));
  EXPECT_TRUE(printer_holds(before + 1));
  device.Unsubscribe(log);
  EXPECT_TRUE(printer_holds(before));
}

}  // namespace
}  // namespace zp
