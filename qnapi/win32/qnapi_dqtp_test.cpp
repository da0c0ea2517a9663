// QNapi.dll's port handles against the agent service with its control-protocol device and
// the simulated printer at ZP_DQTP_PRINTER: open the printer as a "DQTP" port, subscribe
// and receive its status change, list a printer-side job in two calls and cancel it.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/device_address.h"
#include "qnapi/win32/qnapi_exports.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::AgentService;
using test::WaitUntil;

struct Seen {
  std::mutex lock;
  std::vector<uint32_t> status_codes;           // value 0 of list 0 of status events
  std::vector<std::pair<uint32_t, uint32_t>> jobs;  // (job, state) of job events
};

void WINAPI OnNotification(void* context, QNHandle, const char*, uint32_t bits, uint32_t param,
                           uint32_t result, uint32_t list_count, const PropertyList* lists) {
  auto* seen = static_cast<Seen*>(context);
  std::lock_guard<std::mutex> hold(seen->lock);
  if ((bits & 2) && list_count >= 1 && lists[0].count >= 1)
    seen->status_codes.push_back(static_cast<uint32_t>(lists[0].values[0].value));
  if (bits & 1) seen->jobs.emplace_back(param, result);
}

// Whether a status event brought code; a failure lists the codes that came.
::testing::AssertionResult SawStatus(Seen& seen, uint32_t code) {
  std::lock_guard<std::mutex> hold(seen.lock);
  for (uint32_t c : seen.status_codes)
    if (c == code) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = test::Seen(false) << "status events:";
  for (uint32_t c : seen.status_codes) failure << " " << c;
  return failure;
}

// Whether a job event brought the job with the state bits; a failure lists the job events.
::testing::AssertionResult SawJob(Seen& seen, uint32_t job, uint32_t state) {
  std::lock_guard<std::mutex> hold(seen.lock);
  for (const auto& j : seen.jobs)
    if (j.first == job && (j.second & state) == state) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = test::Seen(false) << "job events (job, state):";
  for (const auto& j : seen.jobs)
    failure << " (" << j.first << ", 0x" << std::hex << j.second << std::dec << ")";
  return failure;
}

TEST(QNapiDqtp, PortHandleStatusJobsAndCancel) {
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);
  dqtp::SimControl("{\"cmd\": \"switch\", \"silent\": false}");
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");
  AgentService agent;
  ASSERT_TRUE(agent.Start());

  HMODULE module = LoadLibraryA(test::ProgramPath("QNapi.dll").c_str());
  ASSERT_NE(module, nullptr);
  QNEntryPoints qn{};
  auto get = reinterpret_cast<decltype(&QN_GetEntryPointsEx)>(
      GetProcAddress(module, "QN_GetEntryPointsEx"));
  ASSERT_EQ(get(0x200, sizeof(qn), &qn), 0);
  auto shutdown = reinterpret_cast<decltype(&QN_Shutdown)>(GetProcAddress(module, "QN_Shutdown"));

  uint8_t address[kDeviceAddressPairSize];
  dqtp::SimPrinterAddressPair(address);
  QNHandle port = nullptr;
  // The agent's end-point opens just after the service reports running.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const int opened = qn.open_port(address, 0, "DQTP", &port);
        return test::Seen(opened == 0) << "the port's open answers " << opened;
      },
      test::kHungMs, 200));
  uint8_t info[kPortInfoSize] = {};
  ASSERT_EQ(qn.get_port_info(port, info), 0);
  EXPECT_EQ(LoadLe32(info) >> 16, 0x8004u);

  Seen seen;
  ASSERT_EQ(qn.set_notification_callback(port, nullptr, 3, 0, &OnNotification, &seen), 0);
  EXPECT_TRUE(WaitUntil([&] { return SawStatus(seen, 10001); }));
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 40010, \"online\": 0, \"errors\": [40010]}");
  EXPECT_TRUE(WaitUntil([&] { return SawStatus(seen, 40010); }));

  // A printer-side job: its event, then the list in two calls.
  const std::string added =
      dqtp::SimControl("{\"cmd\": \"add_job\", \"name\": \"report\", \"state\": 4}");
  const size_t at = added.find("\"job\":");
  ASSERT_NE(at, std::string::npos) << added;
  const uint32_t job = static_cast<uint32_t>(std::stoul(added.substr(at + 6)));
  EXPECT_TRUE(WaitUntil([&] { return SawJob(seen, job, 0); }));
  uint32_t needed = 0;
  uint32_t returned = 0;
  ASSERT_EQ(qn.enum_jobs(port, nullptr, 0, 16, 0, nullptr, 0, &needed, &returned), -122);
  ASSERT_GE(needed, 4u);
  EXPECT_EQ(needed, returned * 4);
  std::vector<uint8_t> ids(needed);
  ASSERT_EQ(qn.enum_jobs(port, nullptr, 0, 16, 0, ids.data(), needed, &needed, &returned), 0);
  bool listed = false;
  for (uint32_t i = 0; i < returned; ++i) listed |= LoadLe32(ids.data() + 4 * i) == job;
  EXPECT_TRUE(listed) << "job " << job << " is not among the " << returned << " jobs listed";

  // Cancel: the job is reported deleted.
  EXPECT_EQ(qn.set_job(port, nullptr, job, 0, nullptr, 3), 0);
  EXPECT_TRUE(WaitUntil([&] { return SawJob(seen, job, 0x100); }));

  EXPECT_EQ(qn.close_port(port), 0);
  shutdown();
  FreeLibrary(module);
  dqtp::SimControl("{\"cmd\": \"status\", \"code\": 10001, \"online\": 1, \"errors\": []}");
}

}  // namespace
}  // namespace zp
