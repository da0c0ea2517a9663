// The control-protocol device through the agent service: the agent runs as a service with
// dqtpAPI.dll beside it, a second process connects to the simulated printer at
// ZP_DQTP_PRINTER as a "DQTP" port, subscribes, and sees the printer's status changes and
// its jobs through their states and a cancel; a property read returns the printer's value.
// A close whose deregistration the link loses once still leaves the printer nothing. And the
// printer closed and opened again, many times (also with the answers to registrations
// lost), while its old device still ends: the printer keeps no registration of a device that
// has gone.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include <string>
#include <vector>

#include "agent/win32/agent_client.h"
#include "base/portable/byte_io.h"
#include "base/portable/error_numbers.h"
#include "contracts/portable/device_address.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/request_codes.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::RemoveLeftoverAgentService;
using test::RunProgram;

::testing::AssertionResult WaitRunning(SC_HANDLE service) {
  return test::WaitUntil([&] {
    SERVICE_STATUS status = {};
    const BOOL queried = QueryServiceStatus(service, &status);
    return test::Seen(queried && status.dwCurrentState == SERVICE_RUNNING)
           << "service state " << (queried ? status.dwCurrentState : 0);
  });
}

// Waits (bounded) for a notification that `match` accepts; the others are skipped, and a
// wait that runs out says how many it skipped and the codes of the last ones.
template <typename Match>
::testing::AssertionResult WaitFor(AgentClient& client, Match match,
                                   uint32_t timeout_ms = test::kHungMs) {
  const DWORD start = GetTickCount();
  AgentNotification n;
  std::vector<std::string> skipped;
  while (GetTickCount() - start < timeout_ms) {
    if (!client.WaitNotification(&n, 500)) continue;
    UnpackedLists lists;
    UnpackLists(n.bytes.data(), n.bytes.size(), 60, n.header.list_count, &lists);
    if (match(n.header, lists)) return ::testing::AssertionSuccess();
    std::ostringstream code;
    code << std::hex << "0x" << n.header.code << " of 0x" << n.header.id2 << std::dec;
    if (n.header.code == (QNNT_STATUS | kNotifyCodeBit) && lists.count() >= 1 &&
        lists.lists[0].count >= 1)
      code << " status " << lists.lists[0].values[0].value;
    skipped.push_back(code.str());
  }
  auto failed = ::testing::AssertionFailure()
                << skipped.size() << " notifications in " << timeout_ms << " ms, none matched";
  const size_t from = skipped.size() > 5 ? skipped.size() - 5 : 0;
  for (size_t i = from; i < skipped.size(); ++i) failed << (i == from ? "; the last: " : ", ") << skipped[i];
  return failed;
}

bool IsStatus(const PTMessageHeader& h, UnpackedLists& lists, uint32_t code) {
  return h.code == (QNNT_STATUS | kNotifyCodeBit) && lists.count() >= 1 &&
         lists.lists[0].count >= 1 && lists.lists[0].values[0].value == code;
}

bool IsJob(const PTMessageHeader& h, uint32_t job, uint32_t state) {
  return h.code == (QNNT_JOBS | kNotifyCodeBit) && h.param == job && (h.result & state) == state;
}

using dqtp::SimPrinterRegistrations;

// Waits (bounded) until the simulated printer holds this many registrations.
::testing::AssertionResult PrinterHolds(int registrations) {
  return test::WaitUntil([&] {
    const int held = SimPrinterRegistrations();
    return test::Seen(held == registrations)
           << "the printer holds " << held << " registrations, not " << registrations;
  });
}

// The agent as a service, installed and started once for the tests of this program and
// removed after them.
class DqtpDeviceService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    std::string out;
    RemoveLeftoverAgentService();
    // No printer of the spooler: a queue on the simulated printer's port (an earlier test's)
    // would hold the printer's device, so a client's close would not end it and its
    // reopen would only renew the subscription, which hears no unchanged status.
    test::Spooler("reset");
    ASSERT_EQ(RunProgram("QNAgntNT.exe", "-install", &out), 0) << out;
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
    service_ = OpenServiceA(manager_, "QNAgntNT", SERVICE_ALL_ACCESS);
    ASSERT_NE(service_, nullptr);
    ASSERT_TRUE(StartServiceA(service_, 0, nullptr));
    ASSERT_TRUE(WaitRunning(service_));
  }
  static void TearDownTestSuite() {
    if (service_) CloseServiceHandle(service_);
    if (manager_) CloseServiceHandle(manager_);
    std::string out;
    EXPECT_EQ(RunProgram("QNAgntNT.exe", "-remove", &out), 0) << out;
    dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");
  }
  void SetUp() override {
    dqtp::SimControl(
        "{\"cmd\": \"switch\", \"silent\": false, \"lose_registration_answers\": 0, "
        "\"drop_deregistrations\": 0}");
    dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");
  }

  // CONNECT_PORT of the simulated printer as a "DQTP" port: the reply (the agent's start tick
  // in id1, the device's handle in id2).
  static AgentReply ConnectPrinter(AgentClient& client) {
    DeviceAddressPair pair{};
    pair.kind = kAddressUdp;
    pair.address[0] = 2;
    const uint32_t ip = inet_addr(dqtp::SimPrinterAddress());
    std::memcpy(pair.address + 4, &ip, 4);
    uint8_t address[kDeviceAddressPairSize];
    StoreDeviceAddressPair(pair, address);
    PropertyValue port_values[2] = {
        {kValueBytes, kDeviceAddressPairSize, reinterpret_cast<uintptr_t>(address)},
        {kValueText, 5, reinterpret_cast<uintptr_t>("DQTP")}};
    PropertyList port{0, 0, 2, port_values};
    AgentReply reply;
    test::WaitUntil(  // the end-point opens just after the service reports running
        [&] {
          reply = client.Request(QNRQ_CONNECT_PORT, 0, 0, nullptr, 0, 1, &port);
          return reply.status != kAgentNoReply && reply.status != -kErrorDestinationUnavailable &&
                 reply.status != kErrorDestinationUnavailable;
        },
        test::kHungMs, 200);
    return reply;
  }
  // QNRQ_NOTIFY_ON for status and job events: the status of the reply.
  static int32_t Subscribe(AgentClient& client, uint32_t tick, uint32_t handle) {
    PropertyValue notify_values[2] = {{kAgentNumberType, 4, 3}, {kAgentNumberType, 4, 600000}};
    PropertyList notify{0, 0, 2, notify_values};
    return client.Request(QNRQ_NOTIFY_ON, tick, handle, nullptr, 0, 1, &notify, test::kHungMs).status;
  }

  static SC_HANDLE manager_;
  static SC_HANDLE service_;
};

SC_HANDLE DqtpDeviceService::manager_ = nullptr;
SC_HANDLE DqtpDeviceService::service_ = nullptr;

TEST_F(DqtpDeviceService, StatusJobsAndPropertiesThroughTheAgent) {
  const int before = SimPrinterRegistrations();  // what earlier tests left
  AgentClient client(test::kHungMs);
  ASSERT_GT(client.Open(), 0);
  AgentReply reply = ConnectPrinter(client);
  ASSERT_EQ(reply.status, 0);
  const uint32_t tick = reply.header.id1;
  const uint32_t handle = reply.header.id2;
  EXPECT_EQ(handle >> 16, 0x8004u);

  ASSERT_EQ(Subscribe(client, tick, handle), 0);
  EXPECT_TRUE(WaitFor(client, [](const PTMessageHeader& h, UnpackedLists& l) { return IsStatus(h, l, 10001); }));

  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 40010, \"online\": 0, \"errors\": [40010]}");
  EXPECT_TRUE(WaitFor(client, [](const PTMessageHeader& h, UnpackedLists& l) { return IsStatus(h, l, 40010); }));

  const std::string added = dqtp::SimControl("{\"cmd\": \"add_job\", \"name\": \"report\", \"state\": 4}");
  const size_t at = added.find("\"job\":");
  ASSERT_NE(at, std::string::npos) << added;
  const uint32_t job = static_cast<uint32_t>(std::stoul(added.substr(at + 6)));
  EXPECT_TRUE(WaitFor(client, [&](const PTMessageHeader& h, UnpackedLists&) { return IsJob(h, job, 0x00400000); }));

  // The printer's product name through a property read.
  PropertyValue none{kAgentNumberType, 4, 0};
  PropertyList product{0x10001, 0, 1, &none};
  reply = client.Request(QNRQ_GET_PRINTER_DATA, tick, handle, nullptr, 0, 1, &product, test::kHungMs);
  ASSERT_EQ(reply.status, 0);
  UnpackedLists lists;
  ASSERT_TRUE(UnpackLists(reply.bytes.data(), reply.bytes.size(), 60, reply.header.list_count, &lists));
  ASSERT_EQ(lists.count(), 1u);
  ASSERT_EQ(lists.lists[0].count, 1u);
  EXPECT_STREQ(ValueText(lists.lists[0].values[0]), "ZP-SIM 1000");

  // Cancel: the job leaves the printer and is reported deleted.
  const uint8_t no_record[4] = {};
  PropertyValue cancel_values[4] = {{kAgentNumberType, 4, job},
                                    {kAgentNumberType, 4, 0},
                                    {kValueBytes, 0, reinterpret_cast<uintptr_t>(no_record)},
                                    {kAgentNumberType, 4, 3}};
  PropertyList cancel{0, 0, 4, cancel_values};
  reply = client.Request(QNRQ_SET_JOB, tick, handle, nullptr, 0, 1, &cancel, test::kHungMs);
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(WaitFor(client, [&](const PTMessageHeader& h, UnpackedLists&) { return IsJob(h, job, 0x100); }));
  client.Request(QNRQ_CLOSE_PORT, tick, handle, nullptr, 0, 0, nullptr, 0);
  EXPECT_TRUE(PrinterHolds(before)) << "the closed device left its registration";
}

// The printer's link loses the first deregistration the agent sends when a client closes the
// printer (its device ends): the library sends it again, as any request, before the end
// point goes, and the printer holds no registration of the device that has gone.
TEST_F(DqtpDeviceService, AClosesDeregistrationLostOnceStillReachesThePrinter) {
  const int before = SimPrinterRegistrations();  // what earlier tests left
  ASSERT_GE(before, 0) << "the printer does not say what it holds";
  AgentClient client(test::kHungMs);
  ASSERT_GT(client.Open(), 0);
  const AgentReply reply = ConnectPrinter(client);
  ASSERT_EQ(reply.status, 0);
  const uint32_t tick = reply.header.id1;
  const uint32_t handle = reply.header.id2;
  ASSERT_EQ(Subscribe(client, tick, handle), 0);
  ASSERT_TRUE(WaitFor(client, [](const PTMessageHeader& h, UnpackedLists& l) { return IsStatus(h, l, 10001); }));
  ASSERT_TRUE(PrinterHolds(before + 1)) << "the device did not register";
  dqtp::SimControl("{\"cmd\": \"switch\", \"drop_deregistrations\": 1}");
  client.Request(QNRQ_CLOSE_PORT, tick, handle, nullptr, 0, 0, nullptr, 0);
  EXPECT_TRUE(PrinterHolds(before)) << "the lost deregistration was not sent again";
}

// A client closes the printer and opens it again, many times: at points from the start of the
// subscribe's work (bind, event registration, status and job reads) to its end, after gaps
// of 0 to 1 s, with another client opening it as the first closes it, and with the answer to
// the old device's registration lost (closed while the registration waits for it, and after
// the library gave up on it). The old device still ends (its unbind may come after the new
// device's bind) while the new one binds; after every reopen the printer's status and a
// change of it reach the client that opened it, a property read is answered with the
// printer's value, and the printer holds no registration but the live device's; none once
// the last device has gone.
TEST_F(DqtpDeviceService, ReopenedWhileItsOldDeviceEnds) {
  AgentClient first(test::kHungMs), other(test::kHungMs);
  ASSERT_GT(first.Open(), 0);
  ASSERT_GT(other.Open(), 0);
  struct Round {
    DWORD close_after_ms;  // from the subscribe's answer to the close
    DWORD reopen_after_ms;  // from the close to the open
    bool other_opens;      // the other client opens it, right after the close
    bool answer_lost;      // the answer to the first device's registration is lost
  };
  const int before = SimPrinterRegistrations();  // what earlier tests left
  ASSERT_GE(before, 0) << "the printer does not say what it holds";
  std::vector<Round> rounds;
  // Reopened at once, the close every 25 ms of the subscribe's first 800 ms (where an
  // older agent let the old device close the new one's end point in about one round of 40);
  // reopened after a gap; opened by the other client.
  for (DWORD close_after = 0; close_after <= 800; close_after += 25)
    rounds.push_back({close_after, 0, false, false});
  for (DWORD close_after : {0, 400})
    for (DWORD reopen_after : {250, 500, 1000})
      rounds.push_back({close_after, reopen_after, false, false});
  for (DWORD close_after : {0, 250, 500, 800}) rounds.push_back({close_after, 0, true, false});
  // Lost at its first transmission and at the library's one more, 3 s later; the library
  // gives up 3 s after that.
  for (DWORD close_after : {400, 4000, 7500}) rounds.push_back({close_after, 0, false, true});

  uint32_t code = 10001;
  for (size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = rounds[i];
    SCOPED_TRACE("round " + std::to_string(i) + ": closed " + std::to_string(r.close_after_ms) +
                 " ms into the subscribe, opened again " + std::to_string(r.reopen_after_ms) +
                 " ms later" + (r.other_opens ? " by the other client" : "") +
                 (r.answer_lost ? ", the registration's answers lost" : ""));
    if (r.answer_lost)
      dqtp::SimControl("{\"cmd\": \"switch\", \"lose_registration_answers\": 2}");
    AgentReply opened = ConnectPrinter(first);
    ASSERT_EQ(opened.status, 0);
    const uint32_t tick = opened.header.id1;
    ASSERT_EQ(Subscribe(first, tick, opened.header.id2), 0);
    Sleep(r.close_after_ms);  // where in the subscribe's work the close comes
    // The agent does not answer a close: sent, not waited for.
    first.Request(QNRQ_CLOSE_PORT, tick, opened.header.id2, nullptr, 0, 0, nullptr, 0);
    if (r.answer_lost)  // the new device's registration is answered
      dqtp::SimControl("{\"cmd\": \"switch\", \"lose_registration_answers\": 0}");
    Sleep(r.reopen_after_ms);
    AgentClient& client = r.other_opens ? other : first;
    AgentReply reopened = ConnectPrinter(client);
    ASSERT_EQ(reopened.status, 0);
    const uint32_t handle = reopened.header.id2;
    ASSERT_EQ(Subscribe(client, tick, handle), 0);
    auto status_of = [handle](uint32_t c) {
      return [handle, c](const PTMessageHeader& h, UnpackedLists& l) {
        return h.id2 == handle && IsStatus(h, l, c);
      };
    };
    ASSERT_TRUE(WaitFor(client, status_of(code))) << "no status after the reopen";

    code = code == 10001 ? 40010 : 10001;
    dqtp::SimControl("{\"cmd\": \"status\", \"code\": " + std::to_string(code) +
                     ", \"online\": " + (code == 10001 ? "1" : "0") + ", \"errors\": []}");
    EXPECT_TRUE(WaitFor(client, status_of(code))) << "the status change was not told";

    PropertyValue none{kAgentNumberType, 4, 0};
    PropertyList product{0x10001, 0, 1, &none};
    const AgentReply read =
        client.Request(QNRQ_GET_PRINTER_DATA, tick, handle, nullptr, 0, 1, &product, test::kHungMs);
    ASSERT_EQ(read.status, 0) << "the read after the reopen";
    UnpackedLists lists;
    ASSERT_TRUE(
        UnpackLists(read.bytes.data(), read.bytes.size(), 60, read.header.list_count, &lists));
    ASSERT_EQ(lists.count(), 1u);
    ASSERT_EQ(lists.lists[0].count, 1u);
    EXPECT_STREQ(ValueText(lists.lists[0].values[0]), "ZP-SIM 1000");
    EXPECT_TRUE(PrinterHolds(before + 1)) << "not only the live device's registration";
    client.Request(QNRQ_CLOSE_PORT, tick, handle, nullptr, 0, 0, nullptr, 0);
  }
  EXPECT_TRUE(PrinterHolds(before)) << "registrations left once every device has gone";
}

}  // namespace
}  // namespace zp
