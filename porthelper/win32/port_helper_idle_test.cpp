// QNportNT.exe ends by itself when, after its idle period without a command, none of the
// client processes in the library's table is alive; the slots of ended processes are
// freed, and a live client keeps it running. The idle period is shortened for the test
// (ZP_PORTHELPER_IDLE_MS, see port_helper_main.cpp); the sweep's rules are tested natively.
#include <windows.h>

#include <gtest/gtest.h>

#include "porthelper/portable/client_sweep.h"
#include "porthelper/win32/helper_objects.h"
#include "porthelper/tests/test_client.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace zp::porthelper {
namespace {


class PortHelperIdle : public ::testing::Test {
 protected:
  void SetUp() override { SetEnvironmentVariableA("ZP_PORTHELPER_IDLE_MS", "500"); }
  void TearDown() override { SetEnvironmentVariableA("ZP_PORTHELPER_IDLE_MS", nullptr); }
};

TEST_F(PortHelperIdle, ALiveClientKeepsItRunningAndItEndsOnceNoneIsLeft) {
  // A client process that has ended: a helper that found nothing to open.
  zp::test::ChildProcess ended;
  ASSERT_TRUE(ended.Start("\"" + zp::test::ProgramPath("QNportNT.exe") + "\""));
  ASSERT_EQ(ended.Finish(), kExitAlreadyRunningOrObjectMissing);

  TestClient client;
  client.client_table()[kWordFirstClient] = GetCurrentProcessId();
  client.client_table()[kWordFirstClient + 4] = ended.ProcessId();
  ASSERT_TRUE(client.StartHelper());
  // An idle period passes: its sweep frees the ended client's slot, then writes the count
  // of live clients (one), and the live client keeps the helper. Both are waited for: a
  // sweep under way has freed the slot before it writes the count.
  EXPECT_TRUE(zp::test::WaitUntil([&] {
    const uint32_t slot = client.client_table()[kWordFirstClient + 4];
    const uint32_t live = client.client_table()[kWordLiveClients];
    return zp::test::Seen(slot == 0 && live == 1)
           << "the ended client's slot holds process " << slot << ", live clients " << live;
  }));
  EXPECT_EQ(WaitForSingleObject(client.helper().Process(), 0), WAIT_TIMEOUT);

  client.client_table()[kWordFirstClient] = 0;
  EXPECT_EQ(client.helper().Finish(), kExitNormal) << client.helper().Output();
}

}  // namespace
}  // namespace zp::porthelper
