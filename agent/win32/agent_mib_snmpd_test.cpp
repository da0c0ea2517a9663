// The agent with the SNMP library against a simulated network printer: net-snmp's snmpd
// serving the printer's objects (sim/snmp/run_with_snmpd.py), the agent window running in
// this process, a client of its end-point. A subscribed client hears the printer's status,
// a trap from the printer at once, a job notification from the printer; forged traps change
// nothing; GET_PRINTER_DATA answers the simulator's values.
#include <winsock.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "agent/tests/agent_test_fakes.h"
#include "agent/win32/agent_client.h"
#include "agent/portable/pending_reply.h"
#include "agent/win32/agent_window.h"
#include "agent/win32/agent_window_thread.h"
#include "contracts/portable/request_codes.h"
#include "mib/win32/rymib_entry_points.h"
#include "tests/support/win32/simulated_snmp_printer.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

constexpr char kOnlineOid[] = ".1.3.6.1.4.1.32473.1.5.1.1.2.1.0";
constexpr char kStatusOid[] = ".1.3.6.1.4.1.32473.1.5.1.4.1.6.0";
constexpr DWORD kJobPort = 45868;
constexpr uint32_t kNotifyBit = 0x40000000;

using test::HexBytes;
using test::SnmpControl;
using test::SnmpEndpoint;

void SetMachineValue(const char* key_path, const char* name, DWORD value) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

void DeleteMachineValue(const char* key_path, const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// The next notification of a kind (status 0x40000002 or job 0x40000001) within the time,
// described by DescribeLists with the job id and state for job events; empty when none came.
std::string NextNotice(AgentClient& client, uint32_t code, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeout_ms) return std::string();
    AgentNotification n;
    if (!client.WaitNotification(&n, timeout_ms - spent)) return std::string();
    if (n.header.code != code) continue;
    if (code == (kNotifyBit | 1))
      return "job " + std::to_string(n.header.param) + " " + std::to_string(n.header.result);
    return testing::DescribeLists(n.bytes);
  }
}

// The agent window, once per process as in the agent service (the SNMP library it starts
// is the process's until the window ends), and its client (whose end closes its own
// end-point only): made before the first test, ended after the last, also when the tests
// are repeated.
class AgentWindowOfTheProcess : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA wsa;
    WSAStartup(MAKEWORD(1, 1), &wsa);
    ASSERT_EQ(test::RunProgram("spooler_tool.exe", "reset"), 0);
    SetMachineValue("SOFTWARE\\Kelvo\\Zerapath\\QNAgnt", "PollingLevel", 1);
    SetMachineValue(kMibSettingsKey, kJobNotifyPortValue, kJobPort);
    thread_ = CreateThread(nullptr, 0, &test::AgentWindowThread::Run, &window_, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(window_.ready, test::kHungMs), WAIT_OBJECT_0);
    ASSERT_NE(window_.window, nullptr) << window_.error;
    client = std::make_unique<AgentClient>(test::kHungMs);
    ASSERT_GT(client->Open(), 0);
  }
  void TearDown() override {
    client.reset();
    if (thread_) {
      CloseAgentWindow();
      EXPECT_EQ(WaitForSingleObject(thread_, test::kHungMs), WAIT_OBJECT_0);
      CloseHandle(thread_);
    }
    DeleteMachineValue("SOFTWARE\\Kelvo\\Zerapath\\QNAgnt", "PollingLevel");
    DeleteMachineValue(kMibSettingsKey, kJobNotifyPortValue);
  }

  std::unique_ptr<AgentClient> client;

 private:
  test::AgentWindowThread window_;
  HANDLE thread_ = nullptr;
};
auto* const g_agent = static_cast<AgentWindowOfTheProcess*>(
    ::testing::AddGlobalTestEnvironment(new AgentWindowOfTheProcess));

class AgentSnmp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SnmpControl(std::string("set ") + kOnlineOid + " integer 3"), "ok");
    // The simulator keeps what an earlier run of the test set.
    ASSERT_EQ(SnmpControl(std::string("set ") + kStatusOid + " integer 10001"), "ok");
    // Notifications an earlier run left unread.
    AgentNotification left;
    while (client_.WaitNotification(&left, 0)) {
    }
  }
  // CONNECT_PORT of kind "MIB" at the simulated printer: the device's handle, or 0.
  uint32_t ConnectPrinterPort() {
    const sockaddr_in agent = SnmpEndpoint("ZP_SNMP_AGENT");
    uint8_t pair[34] = {};
    pair[0] = 17;  // UDP
    pair[2] = 2;   // AF_INET, then the port and the address in network order
    std::memcpy(pair + 4, &agent.sin_port, 2);
    std::memcpy(pair + 6, &agent.sin_addr, 4);
    PropertyValue values[] = {AgentBytesValue(pair, sizeof(pair)), AgentTextValue("MIB")};
    PropertyList list{0, 0, 2, values};
    AgentReply reply = client_.Request(QNRQ_CONNECT_PORT, 0, 0, nullptr, 0, 1, &list);
    EXPECT_EQ(reply.status, 0);
    tick_ = reply.header.id1;
    return reply.status == 0 ? reply.header.id2 : 0;
  }
  int32_t Subscribe(uint32_t handle) {
    PropertyValue values[] = {AgentNumberValue(1 | 2), AgentNumberValue(600000)};
    PropertyList list{0, 0, 2, values};
    return client_.Request(QNRQ_NOTIFY_ON, tick_, handle, nullptr, 0, 1, &list).status;
  }
  AgentClient& client_ = *g_agent->client;
  uint32_t tick_ = 0;
};

TEST_F(AgentSnmp, StatusTrapsJobsAndPrinterData) {
  const uint32_t handle = ConnectPrinterPort();
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(Subscribe(handle), 0);
  // The first status comes from the poll the subscription starts.
  const std::string status = NextNotice(client_, kNotifyBit | 2, 5000 + test::kHungMs);
  EXPECT_NE(status.find("n10001 |"), std::string::npos) << status;

  // A changed status is seen at the next poll (PollingLevel 1: every 5000 ms).
  ASSERT_EQ(SnmpControl(std::string("set ") + kStatusOid + " integer 15001"), "ok");
  std::string changed = NextNotice(client_, kNotifyBit | 2, 5000 + test::kHungMs);
  EXPECT_NE(changed.find("n15001 |"), std::string::npos) << changed;

  // Forged traps change nothing: a community not in the library's table, another sender.
  // They go before the printer's own trap, which the agent takes after them: the next
  // notice is the printer's trap's, where what a forged one changed would have come first.
  const std::string trap = std::string(" .1.3.6.1.4.1.32473 6 1 ") + kStatusOid + " i ";
  ASSERT_EQ(SnmpControl("trap stranger" + trap + "40010"), "ok");
  ASSERT_EQ(SnmpControl("trap-from 127.0.0.3 public" + trap + "40010"), "ok");
  // The printer's own trap is heard: its status (30090) is not the printer's status object
  // (15001), which a poll reads, so the notice comes from the trap itself.
  ASSERT_EQ(SnmpControl("trap public" + trap + "30090"), "ok");
  changed = NextNotice(client_, kNotifyBit | 2, test::kHungMs);
  EXPECT_NE(changed.find("n30090 |"), std::string::npos) << changed;

  // A job datagram from the printer to the job-notification port: a job notice.
  char host[256];
  ASSERT_EQ(gethostname(host, sizeof(host)), 0);
  const hostent* entry = gethostbyname(host);
  ASSERT_NE(entry, nullptr);
  in_addr first;
  std::memcpy(&first, entry->h_addr_list[0], 4);
  // A job of its own on every run: the agent reports a job's start once.
  static uint32_t job = 0x1f;
  char job_hex[9];
  std::snprintf(job_hex, sizeof(job_hex), "%x", job);
  const std::string started =
      "@PJL USTATUS JOB\nSTART\nNAME=\"" + std::string(24, ' ') + job_hex + "\"\n";
  ASSERT_EQ(SnmpControl(std::string("job ") + inet_ntoa(first) + " " + std::to_string(kJobPort) + " " +
                    HexBytes(started)),
            "ok");
  EXPECT_EQ(NextNotice(client_, kNotifyBit | 1, test::kHungMs),
            "job " + std::to_string(job++) + " " + std::to_string(0x2000000));

  // GET_PRINTER_DATA: the simulator's values, read over SNMP.
  PropertyList lists[] = {{0x10003, 0, 0, nullptr}, {0x10001, 0, 0, nullptr},
                          {0x40037, 0, 0, nullptr}, {0xE1, 0, 0, nullptr},
                          {0xDF, 0, 0, nullptr},    {0x7777, 0, 0, nullptr}};
  AgentReply data = client_.Request(QNRQ_GET_PRINTER_DATA, tick_, handle, nullptr, 0, 6, lists,
                                    20000);
  ASSERT_EQ(data.status, 0);
  EXPECT_EQ(data.header.result, 0u);
  EXPECT_EQ(testing::DescribeLists(data.bytes),
            "#65539: n15001 | #65537: tKelvo LP-9000 (simulated) | #262199: tUpper | "
            "#225: n2(type 1) | #223: ttoner | #30583: t?");
}

}  // namespace
}  // namespace zp
