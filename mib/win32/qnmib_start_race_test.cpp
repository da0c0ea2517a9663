// Two RyMibInitialize calls at once. The library's sources are linked into this program,
// so the admission hook can hold the first caller, once admitted, until the second call
// has been made: the race is the same on every run.
#include <windows.h>

#include <gtest/gtest.h>

#include "mib/win32/rymib_entry_points.h"
#include "mib/win32/window_thread_seam.h"
#include "tests/support/portable/wait_until.h"

extern "C" int32_t WINAPI GetEntryPoints(zp::RyMibEntryPoints* table);

namespace zp {
namespace {

constexpr DWORD kWait = test::kHungMs;

volatile LONG g_admitted = 0;
HANDLE g_first_admitted;  // the first caller waits in the hook
HANDLE g_second_done;     // the second call has returned, or was admitted as well

void OnAdmitted() {
  if (InterlockedIncrement(&g_admitted) == 1) {
    SetEvent(g_first_admitted);
    WaitForSingleObject(g_second_done, kWait);
  } else {
    SetEvent(g_second_done);
  }
}

RyMibEntryPoints g_api;
int32_t g_first_result = -1;

DWORD WINAPI FirstCaller(LPVOID) {
  g_first_result = g_api.RyMibInitialize(0, nullptr);
  return 0;
}

TEST(QnmibStart, TwoInitialisationsAtOnceStartOneWindowThread) {
  ASSERT_EQ(GetEntryPoints(&g_api), 0);
  g_admitted = 0;  // what an earlier run of the test left
  g_first_result = -1;
  g_first_admitted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_second_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetWindowThreadAdmittedHook(OnAdmitted);
  HANDLE first = CreateThread(nullptr, 0, FirstCaller, nullptr, 0, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(WaitForSingleObject(g_first_admitted, kWait), WAIT_OBJECT_0);
  int32_t second = g_api.RyMibInitialize(0, nullptr);
  SetEvent(g_second_done);
  ASSERT_EQ(WaitForSingleObject(first, kWait), WAIT_OBJECT_0);
  CloseHandle(first);

  EXPECT_EQ(g_admitted, 1);  // one window thread was started
  EXPECT_EQ(second, kMibNotRunning);
  EXPECT_EQ(g_first_result, kMibOk);
  EXPECT_EQ(g_api.RyMibTerminate(), kMibOk);
  // Once it has ended, the library starts again.
  EXPECT_EQ(g_api.RyMibInitialize(0, nullptr), kMibOk);
  EXPECT_EQ(g_api.RyMibTerminate(), kMibOk);
  EXPECT_EQ(g_admitted, 2);
  SetWindowThreadAdmittedHook(nullptr);
  CloseHandle(g_first_admitted);
  CloseHandle(g_second_done);
}

}  // namespace
}  // namespace zp
