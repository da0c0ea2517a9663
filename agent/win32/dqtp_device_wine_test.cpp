// The control-protocol device over the real dqtpAPI.dll (loaded by full path from the
// test's folder, as the agent loads it) against the simulated printer at ZP_DQTP_PRINTER,
// over UDP and over the IEEE 1284.4 stand-in:
// status from the registration's events, jobs through their states and a cancel, property
// reads of the printer's values, and a printer that stops answering and comes back. The
// device's time rules run on a test clock; the library's own waits are real.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "agent/portable/agent_test_fakes.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/dqtp_device.h"
#include "agent/win32/dqtp_library_loader.h"
#include "contracts/portable/status_codes.h"
#include "sim/dqtp/sim_control.h"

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
  bool SawStatus(uint32_t code) {
    std::lock_guard<std::mutex> hold(lock);
    return std::find(statuses.begin(), statuses.end(), code) != statuses.end();
  }
  bool SawJob(uint32_t job, uint32_t state) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& j : jobs)
      if (j.first == job && (j.second & state) == state) return true;
    return false;
  }
  std::mutex lock;
  std::vector<uint32_t> statuses;
  std::vector<std::pair<uint32_t, uint32_t>> jobs;
};

// Waits (bounded) for a condition that a library thread brings about.
template <typename F>
bool Eventually(F done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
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
  EXPECT_TRUE(Eventually([&] { return device.StoredStatus().flags & kStatusOffline; }));

  // Jobs through their states, then a cancel.
  const std::string added = dqtp::SimControl("{\"cmd\": \"add_job\", \"name\": \"report\", \"state\": 4}");
  const size_t at = added.find("\"job\":");
  ASSERT_NE(at, std::string::npos) << "answer: [" << added << "] status " << device.StoredStatus().status;
  const uint32_t job = static_cast<uint32_t>(std::stoul(added.substr(at + 6)));
  EXPECT_TRUE(Eventually([&] { return log.SawJob(job, kJobArrivedAtPrinter); }));
  dqtp::SimControl("{\"cmd\": \"job_state\", \"job\": " + std::to_string(job) + ", \"state\": 5}");
  EXPECT_TRUE(Eventually([&] { return log.SawJob(job, kJobReadyOnPrinter); }));
  ASSERT_EQ(device.SetJob(nullptr, nullptr, job, 0, nullptr, 0, 3), 0);
  EXPECT_TRUE(Eventually([&] { return log.SawJob(job, kJobDeleted); }));
  EXPECT_TRUE(Eventually([&] { return device.Jobs().empty(); }));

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
  EXPECT_TRUE(Eventually([&] { return device.StoredStatus().status == 0; }, 20000));
  dqtp::SimControl("{\"cmd\": \"switch\", \"silent\": false}");
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");
  clock.Advance(90000);
  device.Poll(3);
  EXPECT_TRUE(Eventually([&] { return device.StoredStatus().status == 10001; }, 20000));

  device.Unsubscribe(log);
  EXPECT_FALSE(device.IsBound());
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

}  // namespace
}  // namespace zp
