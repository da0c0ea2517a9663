// A test fixture for client windows of the manager engine: the client API (ZP2api.dll's
// table of monitoring functions) loaded, Windows Sockets started, and a message-only client
// window on the test's thread. A test that includes it links test_support and
// contracts_portable.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "contracts/win32/zp2api.h"
#include "tests/support/win32/client_windows.h"
#include "tests/support/win32/test_processes.h"

namespace zp::test {

class ClientApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    library_ = LoadLibraryA(ProgramPath("ZP2api.dll").c_str());
    ASSERT_NE(library_, nullptr);
    auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, kGetMonitoringFunctionsExport)));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(&zx_), 0);
    client_ = MakeMessageWindow();
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    if (client_ != nullptr) DestroyWindow(client_);
    if (library_ != nullptr) FreeLibrary(library_);
  }

  HMODULE library_ = nullptr;
  ZX_MonitoringFunctions zx_{};
  HWND client_ = nullptr;
};

}  // namespace zp::test
