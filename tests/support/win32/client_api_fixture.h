// A test fixture for client windows of the manager engine: the client API (ZP2api.dll's
// table of monitoring functions) loaded, Windows Sockets started, and a message-only client
// window on the test's thread; and a printer's status as its plug-in words it, read through
// the client API. A test that includes it links test_support and contracts_portable.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apps/ui/win32/monitoring_library.h"
#include "contracts/win32/zp2api.h"
#include "tests/support/win32/client_windows.h"
#include "tests/support/win32/test_processes.h"

namespace zp::test {

// The status the printer's record holds (ZX_GetPrinter level 3) put into *message and
// worded there by the printer's plug-in (ZX_GetStatusMessage): false when the record or
// the words cannot be had. message->Code is then the record's status code.
inline bool ReadPluginStatusMessage(const ZX_MonitoringFunctions& zx, const char* printer,
                                    ZX_StatusMessage* message) {
  DWORD needed = 0;
  zx.ZX_GetPrinter(printer, 3, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed, 0);
  if (zx.ZX_GetPrinter(printer, 3, buffer.data(), needed, &needed) < 0) return false;
  const auto* info = reinterpret_cast<const ZX_PRINTER_INFO_3*>(buffer.data());
  std::memset(message, 0, sizeof(ZX_StatusMessage));
  message->Flags = info->status_flags;
  message->Code = info->status_code;
  if (info->printing_document != nullptr)
    lstrcpynA(message->JobName, info->printing_document, sizeof message->JobName);
  message->Warnings = static_cast<int32_t>(info->error_count);
  return zx.ZX_GetStatusMessage(printer, message) >= 0;
}

class ClientApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    const ui::MonitoringBinding binding = library_.Bind(ProgramFolder(), "ZP2api.dll");
    ASSERT_NE(library_.module(), nullptr);
    ASSERT_NE(binding, ui::MonitoringBinding::kNoExport);
    ASSERT_EQ(binding, ui::MonitoringBinding::kBound);
    zx_ = library_.table();
    client_ = MakeMessageWindow();
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    if (client_ != nullptr) DestroyWindow(client_);
    library_.Free();
  }

  ui::MonitoringLibrary library_;
  ZX_MonitoringFunctions zx_{};
  HWND client_ = nullptr;
};

}  // namespace zp::test
