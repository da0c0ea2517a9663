// QNportNT.exe ends by itself when, after its idle period without a command, none of the
// client processes in the library's table is alive; the slots of ended processes are
// freed, and a live client keeps it running. The idle period is shortened for the test
// (ZP_PORTHELPER_IDLE_MS, see port_helper_main.cpp); the sweep's rules are tested natively.
#include <windows.h>

#include <gtest/gtest.h>

#include "porthelper/portable/client_sweep.h"
#include "porthelper/win32/helper_objects.h"
#include "porthelper/tests/test_client.h"

namespace zp::porthelper {
namespace {

constexpr DWORD kIdleMs = 500;

class PortHelperIdle : public ::testing::Test {
 protected:
  void SetUp() override { SetEnvironmentVariableA("ZP_PORTHELPER_IDLE_MS", "500"); }
  void TearDown() override { SetEnvironmentVariableA("ZP_PORTHELPER_IDLE_MS", nullptr); }
};

TEST_F(PortHelperIdle, ALiveClientKeepsItRunningAndItEndsOnceNoneIsLeft) {
  // A client process that has ended: a helper that found nothing to open.
  zp::test::ChildProcess ended;
  ASSERT_TRUE(ended.Start("\"" + zp::test::ProgramPath("QNportNT.exe") + "\""));
  ASSERT_EQ(ended.Finish(20000), kExitAlreadyRunningOrObjectMissing);

  TestClient client;
  client.client_table()[kWordFirstClient] = GetCurrentProcessId();
  client.client_table()[kWordFirstClient + 4] = ended.ProcessId();
  ASSERT_TRUE(client.StartHelper());
  // Several idle periods pass: the live client keeps the helper, the ended one is freed.
  EXPECT_EQ(WaitForSingleObject(client.helper().Process(), 8 * kIdleMs), WAIT_TIMEOUT);
  EXPECT_EQ(client.client_table()[kWordFirstClient + 4], 0u);
  EXPECT_EQ(client.client_table()[kWordLiveClients], 1u);

  client.client_table()[kWordFirstClient] = 0;
  const DWORD start = GetTickCount();
  EXPECT_EQ(client.helper().Finish(30000), kExitNormal) << client.helper().Output();
  EXPECT_LT(GetTickCount() - start, 20 * kIdleMs);
}

}  // namespace
}  // namespace zp::porthelper
