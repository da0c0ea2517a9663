// The binding's own rules, with bodies that stand in for stub calls: binding happens once,
// before the threads share it, and no RPC runs concurrently.
#include "contracts/rpc/rpc_binding.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/portable/wait_until.h"

namespace {

using zp::QNRpcBinding;

TEST(RpcExceptionResult, MapsCodesToResults) {
  struct Case {
    uint32_t code;
    long result;
  } cases[] = {
      {0, -1722},  {1753, -1722}, {1722, -1722},
      {5, -5},     {1783, -1783}, {0xC0000005u, static_cast<long>(0xC0000005u)},
  };
  for (const Case& c : cases) EXPECT_EQ(zp::RpcExceptionResult(c.code), c.result) << c.code;
}

TEST(RpcBinding, BindsOnceAndReturnsTheCallsResult) {
  handle_t handle = nullptr;
  QNRpcBinding binding(&handle);
  EXPECT_FALSE(binding.bound());
  EXPECT_EQ(binding.Call([] { return 7L; }), 7);
  EXPECT_TRUE(binding.bound());
  handle_t first = handle;
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(binding.Call([] { return -3L; }), -3);
  EXPECT_EQ(handle, first);
  binding.Unbind();
  EXPECT_FALSE(binding.bound());
  EXPECT_EQ(handle, nullptr);
}

TEST(RpcBinding, AnExceptionFreesTheBindingOnlyAfterTheLastCallInFlight) {
  handle_t handle = nullptr;
  QNRpcBinding binding(&handle);
  ASSERT_EQ(binding.Bind(), 0);
  handle_t first = handle;

  HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  long slow_result = 0;
  handle_t seen_by_slow = nullptr;
  std::thread slow([&] {
    slow_result = binding.Call([&] {
      SetEvent(entered);
      WaitForSingleObject(release, zp::test::kHungMs);
      seen_by_slow = handle;
      return 1L;
    });
  });
  ASSERT_EQ(WaitForSingleObject(entered, zp::test::kHungMs), WAIT_OBJECT_0);

  // Another thread's call fails while the slow call is in flight: nothing is freed yet,
  // and a call that starts now uses the same binding.
  EXPECT_EQ(binding.Call([] { RpcRaiseException(1753); return 0L; }), -1722);
  EXPECT_TRUE(binding.bound());
  handle_t seen_meanwhile = nullptr;
  EXPECT_EQ(binding.Call([&] { seen_meanwhile = handle; return 2L; }), 2);
  EXPECT_EQ(seen_meanwhile, first);

  SetEvent(release);
  slow.join();
  EXPECT_EQ(slow_result, 1);
  EXPECT_EQ(seen_by_slow, first);
  // The last call in flight has ended: the failed binding is gone, and the next call binds
  // again.
  EXPECT_FALSE(binding.bound());
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(binding.Call([&] { return handle != nullptr ? 3L : -1L; }), 3);
  EXPECT_TRUE(binding.bound());
  CloseHandle(entered);
  CloseHandle(release);
}

}  // namespace
