// QNportNT.exe as the outside IEEE 1284.4 library drives it: a test client creates the
// named objects, starts the helper and talks through the command block to the simulated
// job-language printer on LPT1 (a pty, sim/xkd; its control channel at ZP_XKD_PRINTER).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/win32/winsock_startup.h"
#include "porthelper/win32/helper_objects.h"
#include "porthelper/tests/test_client.h"
#include "sim/dqtp/sim_control.h"

namespace zp::porthelper {
namespace {

std::string Control(const std::string& json) {
  return dqtp::SimControl(json, dqtp::XkdSimPrinterAddress());
}

TEST(PortHelper, OpensLpt1WritesReadsClosesAndQuits) {
  ASSERT_TRUE(StartWinsockForProcess());
  const std::string state = Control(R"({"cmd":"silent","on":false})");
  ASSERT_NE(state.find("\"ok\": true"), std::string::npos)
      << "no simulated printer at " << dqtp::XkdSimPrinterAddress() << ": " << state;
  Control(R"({"cmd":"status","code":10001,"online":true,"display":"READY"})");
  Control(R"({"cmd":"split","size":0})");

  TestClient client;
  ASSERT_TRUE(client.StartHelper()) << client.helper().Output();

  // A second helper finds the first one's marker and ends at once.
  std::string second_output;
  EXPECT_EQ(zp::test::RunProgram("QNportNT.exe", "", &second_output, test::kHungMs),
            kExitAlreadyRunningOrObjectMissing);
  EXPECT_NE(second_output.find("Allready exists ERRRO"), std::string::npos) << second_output;

  int32_t words[kCommandWords];
  for (const char* refused : {"PhysicalDrive0", "\\\\.\\PhysicalDrive0", "COM1", "LPT1:x"}) {
    ASSERT_TRUE(client.Open(refused, words)) << refused;
    EXPECT_EQ(words[kWordSucceeded], 0) << refused;
    EXPECT_EQ(words[kWordSystemError], static_cast<int32_t>(kErrorInvalidName)) << refused;
  }

  ASSERT_TRUE(client.Open("LPT1:", words));
  EXPECT_EQ(words[kWordSucceeded], 1) << words[kWordSystemError] << client.helper().Output();
  EXPECT_EQ(words[kWordResult], kOpenModeReadWrite);
  EXPECT_EQ(words[kWordSystemError], 0);

  const std::string inquiry = "\x1b%-12345X@PJL INFO STATUS\r\n\x1b%-12345X";
  EXPECT_EQ(client.Write(inquiry), static_cast<int>(inquiry.size()));
  const std::string reply = client.ReadReply(5000);
  EXPECT_NE(reply.find("CODE=10001"), std::string::npos) << reply;

  // A read that names no buffer reads nothing and says so.
  int32_t read[kCommandWords] = {kCommandRead, 100};
  read[kWordReadBuffer] = 385;
  ASSERT_TRUE(client.Command(read));
  EXPECT_EQ(read[kWordResult], kResultNoReadBuffer);
  EXPECT_EQ(read[kWordSucceeded], 0);

  int32_t close[kCommandWords] = {kCommandClose};
  ASSERT_TRUE(client.Command(close));
  EXPECT_EQ(close[kWordSucceeded], 1);
  char targets[256];
  EXPECT_EQ(QueryDosDeviceA("NONSPOOLED_LPT1", targets, sizeof targets), 0u);

  // Opened again after the close, then left open: quitting closes it.
  ASSERT_TRUE(client.Open("lpt1", words));
  EXPECT_EQ(words[kWordSucceeded], 1);
  int32_t quit[kCommandWords] = {kCommandQuit};
  ASSERT_TRUE(client.Command(quit));
  EXPECT_EQ(quit[kWordSucceeded], 1);
  EXPECT_EQ(client.helper().Finish(), kExitNormal) << client.helper().Output();

  // The port is free again for another opener.
  HANDLE port = CreateFileA("\\\\.\\LPT1", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
}

TEST(PortHelper, MissingObjectsEndItWithTheirExitCodes) {
  {
    TestClient nothing(TestClient::Objects{false, false, false});
    std::string output;
    EXPECT_EQ(zp::test::RunProgram("QNportNT.exe", "", &output, test::kHungMs),
              kExitAlreadyRunningOrObjectMissing) << output;
  }
  {
    TestClient no_events(TestClient::Objects{true, false, true});
    std::string output;
    EXPECT_EQ(zp::test::RunProgram("QNportNT.exe", "", &output, test::kHungMs),
              kExitAlreadyRunningOrObjectMissing) << output;
    EXPECT_NE(output.find("OpenEvent:PortWakeUp:"), std::string::npos) << output;
  }
  {
    TestClient no_port_mapping(TestClient::Objects{true, true, false});
    std::string output;
    EXPECT_EQ(zp::test::RunProgram("QNportNT.exe", "", &output, test::kHungMs), kExitNoPortMapping)
        << output;
  }
}

}  // namespace
}  // namespace zp::porthelper
