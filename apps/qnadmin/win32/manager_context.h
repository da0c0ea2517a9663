// What the manager program's parts share: its module (strings, dialogs, icon), the client
// API library's monitoring function table and the operating system it reported.
#pragma once

#include <windows.h>

#include "contracts/win32/zp2api.h"

namespace zp::qnadmin {

struct ManagerContext {
  HINSTANCE instance = nullptr;
  ZX_MonitoringFunctions table{};
  int os_type = 0;  // ZX_OSType: 1 Windows 95, 2 Windows NT
};

}  // namespace zp::qnadmin
