// The control-protocol device through the agent service: the agent runs as a service with
// dqtpAPI.dll beside it, a second process connects to the simulated printer at
// ZP_DQTP_PRINTER as a "DQTP" port, subscribes, and sees the printer's status changes and
// its jobs through their states and a cancel; a property read returns the printer's value.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/win32/agent_client.h"
#include "base/portable/byte_io.h"
#include "base/portable/error_numbers.h"
#include "contracts/portable/device_address.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/request_codes.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

using test::RemoveLeftoverAgentService;
using test::RunProgram;

bool WaitRunning(SC_HANDLE service) {
  return test::WaitUntil([&] {
    SERVICE_STATUS status = {};
    return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
  });
}

// Waits (bounded) for a notification that `match` accepts; the others are skipped.
template <typename Match>
bool WaitFor(AgentClient& client, Match match, uint32_t timeout_ms = test::kHungMs) {
  const DWORD start = GetTickCount();
  AgentNotification n;
  while (GetTickCount() - start < timeout_ms) {
    if (!client.WaitNotification(&n, 500)) continue;
    UnpackedLists lists;
    UnpackLists(n.bytes.data(), n.bytes.size(), 60, n.header.list_count, &lists);
    if (match(n.header, lists)) return true;
  }
  return false;
}

bool IsStatus(const PTMessageHeader& h, UnpackedLists& lists, uint32_t code) {
  return h.code == (QNNT_STATUS | kNotifyCodeBit) && lists.count() >= 1 &&
         lists.lists[0].count >= 1 && lists.lists[0].values[0].value == code;
}

bool IsJob(const PTMessageHeader& h, uint32_t job, uint32_t state) {
  return h.code == (QNNT_JOBS | kNotifyCodeBit) && h.param == job && (h.result & state) == state;
}

TEST(DqtpDeviceService, StatusJobsAndPropertiesThroughTheAgent) {
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);
  dqtp::SimControl("{\"cmd\": \"switch\", \"silent\": false}");
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");

  std::string out;
  RemoveLeftoverAgentService();
  ASSERT_EQ(RunProgram("QNAgntNT.exe", "-install", &out), 0) << out;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceA(manager, "QNAgntNT", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_TRUE(WaitRunning(service));

  AgentClient client;
  ASSERT_GT(client.Open(), 0);
  DeviceAddressPair pair{};
  pair.kind = kAddressUdp;
  pair.address[0] = 2;
  const uint32_t ip = inet_addr(dqtp::SimPrinterAddress());
  std::memcpy(pair.address + 4, &ip, 4);
  uint8_t address[kDeviceAddressPairSize];
  StoreDeviceAddressPair(pair, address);
  PropertyValue port_values[2] = {{kValueBytes, kDeviceAddressPairSize, reinterpret_cast<uintptr_t>(address)},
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
  ASSERT_EQ(reply.status, 0);
  const uint32_t tick = reply.header.id1;
  const uint32_t handle = reply.header.id2;
  EXPECT_EQ(handle >> 16, 0x8004u);

  PropertyValue notify_values[2] = {{kAgentNumberType, 4, 3}, {kAgentNumberType, 4, 600000}};
  PropertyList notify{0, 0, 2, notify_values};
  ASSERT_EQ(client.Request(QNRQ_NOTIFY_ON, tick, handle, nullptr, 0, 1, &notify).status, 0);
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
  reply = client.Request(QNRQ_GET_PRINTER_DATA, tick, handle, nullptr, 0, 1, &product);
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
  reply = client.Request(QNRQ_SET_JOB, tick, handle, nullptr, 0, 1, &cancel);
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(WaitFor(client, [&](const PTMessageHeader& h, UnpackedLists&) { return IsJob(h, job, 0x100); }));

  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  ASSERT_EQ(RunProgram("QNAgntNT.exe", "-remove", &out), 0) << out;
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");
}

}  // namespace
}  // namespace zp
