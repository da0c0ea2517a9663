/*
 * Tests ReadRpcProtocolValue against the real HKEY_LOCAL_MACHINE registry, so they need a test bed
 * that lists "ncalrpc" and lets them write the client key.
 */
#include "contracts/rpc/rpc_protocol_setting.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using zp::ReadRpcProtocolValue;

const char kClientKey[] = "Software\\Microsoft\\RPC\\ClientProtocols";

void SetClientValue(const char* name, const std::string& data) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kClientKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating NUL: 15 characters are written as 16 bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>(data.size() + 1));
  RegCloseKey(key);
}

// Removes the test's value again so the next run starts without it; a missing key is ignored.
void DeleteClientValue(const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClientKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
}

TEST(RpcProtocolSetting, ReadsTheServerAndClientLists) {
  // The test bed's registry lists ncalrpc in both.
  EXPECT_EQ(ReadRpcProtocolValue(zp::kRpcServerProtocols, "ncalrpc"), 0);
  EXPECT_EQ(ReadRpcProtocolValue(zp::kRpcClientProtocols, "ncalrpc"), 0);
  EXPECT_EQ(ReadRpcProtocolValue(7, "ncalrpc"), 0);  // any other value reads the client list
  // 2 is ERROR_FILE_NOT_FOUND: the key exists but has no such value.
  EXPECT_EQ(ReadRpcProtocolValue(zp::kRpcClientProtocols, "zp_no_such_protocol"), -2);
}

TEST(RpcProtocolSetting, SixteenBytesFitAndLongerDataIsAnError) {
  struct Case {
    const char* name;
    std::string data;
    long expected;
  } cases[] = {
      {"zp_test_fits", std::string(15, 'x'), 0},     // 15 characters + NUL = 16 bytes
      {"zp_test_long", std::string(16, 'x'), -234},  // 17 bytes
  };
  // Each case writes, reads and deletes its own value, so the cases do not see each other.
  for (const Case& c : cases) {
    SetClientValue(c.name, c.data);
    EXPECT_EQ(ReadRpcProtocolValue(zp::kRpcClientProtocols, c.name), c.expected) << c.name;
    DeleteClientValue(c.name);
  }
}

}  // namespace
