// The job-language device kind "XKD": registered with the agent's factory once the
// converter library XkdParse.dll is loaded. Each device gets an XkdPort, the process's
// converter library (loaded once by full path and kept for the life of the process), the
// tick clock, and the Win32 host (Sleep between port reads, the
// calibration texts under HKLM "SOFTWARE\Kelvo\Zerapath\Ports\<port>").
#pragma once

#include "agent/portable/device_registry.h"

namespace zp {

// False when the converter library cannot be loaded: the kind is then not registered.
bool RegisterXkdDeviceKind(DeviceFactory& factory);

}  // namespace zp
