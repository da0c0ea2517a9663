// The agent service watching a job-language printer on LPT1: a spooler printer on the port
// (bidirectional, its driver in the job-language category), LPT1 bound to the simulated
// printer on a pty (sim/xkd, control channel at ZP_XKD_PRINTER), the printer's device id
// given through the local-port stand-in. A client subscribed over the transport receives the
// status the simulator sets; property reads and writes reach the printer's variables;
// garbage and silence on the port do not hang the agent.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "agent/tests/agent_test_fakes.h"
#include "agent/win32/agent_client.h"
#include "base/win32/registry_values.h"
#include "base/win32/winsock_startup.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/request_codes.h"
#include "platform/local_port/local_port_standin.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

using test::RunProgram;

constexpr uint32_t kCopies = 0x40010;

std::string Control(const std::string& json) {
  return dqtp::SimControl(json, dqtp::XkdSimPrinterAddress());
}

void Spooler(const std::string& arguments) {
  std::string out;
  ASSERT_EQ(RunProgram("spooler_tool.exe", arguments, &out), 0) << arguments << ": " << out;
}

void SetDword(const char* key, const char* name, DWORD value) {
  ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &value, 4), 0);
}

void SetText(const char* key, const char* name, const char* value) {
  ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, key, name, REG_SZ, value,
                               static_cast<DWORD>(strlen(value) + 1)),
            0);
}

// Waits for a status notification of the handle whose lists hold the code.
bool WaitStatus(AgentClient& client, uint32_t handle, uint32_t code, DWORD timeout_ms) {
  const std::string wanted = "#65539: n" + std::to_string(code);
  const DWORD start = GetTickCount();
  AgentNotification note;
  while (GetTickCount() - start < timeout_ms) {
    if (!client.WaitNotification(&note, 1000)) continue;
    if (note.header.code == QNNT_STATUS && note.header.id2 == handle &&
        testing::DescribeLists(note.bytes).find(wanted) != std::string::npos)
      return true;
  }
  return false;
}

TEST(XkdService, StatusAndPropertiesOfThePrinterOnLpt1) {
  ASSERT_TRUE(StartWinsockForProcess());
  ASSERT_NE(Control(R"({"cmd":"silent","on":false})").find("\"ok\": true"), std::string::npos)
      << "no simulated job-language printer";
  Control(R"({"cmd":"status","code":10001,"online":true})");
  Control(R"({"cmd":"variable","name":"COPIES","value":"2"})");

  SetText(kStandInDeviceIdKey, "LPT1", "MFG:Kelvo;CMD:XKD,PJL;MDL:VLP-T80;");
  const char monitor[] = "SOFTWARE\\Kelvo\\Zerapath\\Monitors\\Local Monitor";
  SetDword(monitor, "Category", 1);
  SetDword(monitor, "Type", 0x9707);
  SetText(monitor, "Format", "LPT%d:");
  const char driver[] = "SOFTWARE\\Kelvo\\Zerapath\\Drivers\\ZP Xkd Driver";
  SetText(driver, "Model", "VLP-T80");
  SetDword(driver, "Category", 1);
  Spooler("reset");
  Spooler("add-port LPT1: \"Local Monitor\"");
  Spooler("add-printer \"Xkd One\" \"ZP Xkd Driver\" LPT1:");
  Spooler("set-printer \"Xkd One\" attributes 0x800");  // bidirectional

  std::string out;
  ASSERT_EQ(RunProgram("QNAgntNT.exe", "-install", &out), 0) << out;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceA(manager, "QNAgntNT", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  AgentClient client(test::kHungMs);
  ASSERT_GT(client.Open(), 0);
  uint8_t info[240] = {};
  AgentReply reply;
  test::WaitUntil(  // until the service's end-point answers
      [&] {
        reply = client.ConnectPrinter("Xkd One", 0, info);
        return reply.status != -1121 && reply.status != -1062;
      },
      test::kHungMs, 200);
  ASSERT_EQ(reply.status, 0);
  const uint32_t tick = reply.header.id1;
  const uint32_t handle = LoadLe32(info);

  // Subscribed: the printer's reports are switched on and its status arrives.
  PropertyValue values[2] = {{kAgentNumberType, 4, 2}, {kAgentNumberType, 4, 600000}};
  PropertyList subscription{0, 0, 2, values};
  ASSERT_EQ(client.Request(QNRQ_NOTIFY_ON, tick, handle, nullptr, 0, 1, &subscription).status, 0);
  EXPECT_TRUE(WaitStatus(client, handle, 10001, 20000 + test::kHungMs));
  EXPECT_NE(Control(R"({"cmd":"state"})").find(R"("DEVICE": "ON")"), std::string::npos);
  Control(R"({"cmd":"status","code":40021,"online":false})");
  EXPECT_TRUE(WaitStatus(client, handle, 40021, 20000 + test::kHungMs));

  // A read returns the printer's variable; a write changes it.
  PropertyList inquiry{kCopies, 0, 0, nullptr};
  reply = client.Request(QNRQ_GET_PRINTER_DATA, tick, handle, "LPT1:", 0, 1, &inquiry, 20000 + test::kHungMs);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(testing::DescribeLists(reply.bytes), "#262160: t2");
  PropertyValue seven{kValueText, 2, reinterpret_cast<uintptr_t>("7")};
  PropertyList setting{kCopies, 0, 1, &seven};
  reply = client.Request(QNRQ_SET_PRINTER_DATA, tick, handle, "LPT1:", 0, 1, &setting, 20000 + test::kHungMs);
  EXPECT_EQ(reply.status, 0);
  test::WaitUntil(
      [] { return Control(R"({"cmd":"state"})").find(R"("COPIES": "7")") != std::string::npos; },
      test::kHungMs, 100);
  EXPECT_NE(Control(R"({"cmd":"state"})").find(R"("COPIES": "7")"), std::string::npos);

  // Garbage on the port: the next report still gets through.
  Control(R"({"cmd":"garbage","bytes":30000})");
  Control(R"({"cmd":"garbage","bytes":500,"ff":true})");
  Control(R"({"cmd":"status","code":10023,"online":true})");
  EXPECT_TRUE(WaitStatus(client, handle, 10023, 20000 + test::kHungMs));
  // Silence: the read is answered with the time-out, and the agent goes on.
  Control(R"({"cmd":"silent","on":true})");
  reply = client.Request(QNRQ_GET_PRINTER_DATA, tick, handle, "LPT1:", 0, 1, &inquiry, 20000 + test::kHungMs);
  EXPECT_EQ(reply.status, -1121);
  Control(R"({"cmd":"silent","on":false})");
  EXPECT_EQ(client.ConnectPrinter("Xkd One", tick, info).status, 0);
  reply = client.Request(QNRQ_GET_PRINTER_DATA, tick, handle, "LPT1:", 0, 1, &inquiry, 20000 + test::kHungMs);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(testing::DescribeLists(reply.bytes), "#262160: t7");

  ASSERT_EQ(RunProgram("QNAgntNT.exe", "-remove", &out), 0) << out;
  // With the agent gone nobody subscribes: the reports were switched off.
  EXPECT_NE(Control(R"({"cmd":"state"})").find(R"("DEVICE": "OFF")"), std::string::npos);
  DeleteRegistryValue(HKEY_LOCAL_MACHINE, kStandInDeviceIdKey, "LPT1");
}

}  // namespace
}  // namespace zp
