#include "agent/win32/xkd_device_kind.h"

#include <windows.h>

#include <string>

#include "agent/portable/xkd_device.h"
#include "agent/win32/tick_count_clock.h"
#include "agent/win32/work_thread_starter.h"
#include "agent/win32/xkd_parse_library.h"
#include "agent/win32/xkd_port.h"
#include "base/win32/registry_values.h"

namespace zp {
namespace {

class Win32XkdHost final : public XkdDeviceHost {
 public:
  void Pause(uint32_t ms) override { Sleep(ms); }
  bool ReadPortText(const char* port_name, const char* value_name, std::string* text) override {
    const std::string key = std::string("SOFTWARE\\Kelvo\\Zerapath\\Ports\\") + port_name;
    char value[261] = {};
    DWORD type = 0;
    DWORD size = sizeof(value) - 1;
    if (ReadRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), value_name, &type, value, &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      return false;
    text->assign(value, strnlen(value, sizeof(value) - 1));
    return true;
  }
};

// Process-wide and never destroyed: the agent object, a static of its own, may destroy its
// devices (which switch the printer's reports off through the library) after the statics
// made later are gone. The system frees the library when the process ends, and ends the
// pool's workers.
struct XkdKindParts {
  TickCountClock clock;
  XkdParseLibrary library;
  Win32XkdHost host;
  // The workers the devices' port work runs on: one for each local port a job-language
  // printer can be on (LPT1 to LPT3, LPT_USB1 and LPT_USB2), so that a silent printer holds
  // only its own port's work.
  DeviceWorkPool pool{5, StartAgentWorkThread};
};

XkdKindParts& Parts() {
  static XkdKindParts* parts = new XkdKindParts;
  return *parts;
}

}  // namespace

bool RegisterXkdDeviceKind(DeviceFactory& factory) {
  XkdKindParts& parts = Parts();
  if (parts.library.Load() != 0) return false;
  factory.Register(kDeviceKindXkd, kHandleKindXkd, [&parts](const DeviceAddressPair& address) {
    return std::make_unique<QNXkdDevice>(parts.clock, address, kDeviceKindXkd,
                                         std::make_unique<XkdPort>(), parts.library, parts.host,
                                         parts.pool.MakeQueue());
  });
  return true;
}

}  // namespace zp
