// QNportNT.exe ends by itself when, after 60 s without a command, none of the client
// processes in the library's table is alive; the slots of ended processes are freed.
// (The sweep's rules are tested natively; this is the real wait, once.)
#include <windows.h>

#include <gtest/gtest.h>

#include "porthelper/portable/client_sweep.h"
#include "porthelper/win32/helper_objects.h"
#include "porthelper/win32/test_client.h"

namespace zp::porthelper {
namespace {

TEST(PortHelperIdle, EndsAfterAMinuteWithoutALiveClient) {
  // A client process that has ended: a helper that found nothing to open.
  zp::test::ChildProcess ended;
  ASSERT_TRUE(ended.Start("\"" + zp::test::ProgramPath("QNportNT.exe") + "\""));
  ASSERT_EQ(ended.Finish(20000), kExitAlreadyRunningOrObjectMissing);

  TestClient client;
  client.client_table()[kWordFirstClient] = 0;
  client.client_table()[kWordFirstClient + 4] = ended.ProcessId();
  ASSERT_TRUE(client.StartHelper());
  const DWORD start = GetTickCount();
  EXPECT_EQ(client.helper().Finish(90000), kExitNormal) << client.helper().Output();
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 59000u);
  EXPECT_EQ(client.client_table()[kWordFirstClient + 4], 0u);
}

}  // namespace
}  // namespace zp::porthelper
