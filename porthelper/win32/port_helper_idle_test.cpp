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

// The idle sweeps the test watches the helper through with a live client.
constexpr int kSweepsWatched = 8;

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
  // The live client keeps it through the sweeps that follow, not only through the first.
  // Each later sweep is seen by the count it writes again after the test set the word to
  // 0 (the helper writes only a count above 0), or by the helper's end: a helper that
  // ended in one sweep has ended when the next would have written its count.
  for (int sweep = 2; sweep <= kSweepsWatched; ++sweep) {
    client.client_table()[kWordLiveClients] = 0;
    ASSERT_TRUE(zp::test::WaitUntil([&] {
      const uint32_t live = client.client_table()[kWordLiveClients];
      const bool ended = WaitForSingleObject(client.helper().Process(), 0) == WAIT_OBJECT_0;
      return zp::test::Seen(live != 0 || ended)
             << "sweep " << sweep << " has not written the count of live clients";
    }));
    ASSERT_EQ(WaitForSingleObject(client.helper().Process(), 0), WAIT_TIMEOUT)
        << "the helper ended by sweep " << sweep << " with a live client";
    EXPECT_EQ(client.client_table()[kWordLiveClients], 1u) << "sweep " << sweep;
  }

  client.client_table()[kWordFirstClient] = 0;
  EXPECT_EQ(client.helper().Finish(), kExitNormal) << client.helper().Output();
}

}  // namespace
}  // namespace zp::porthelper
