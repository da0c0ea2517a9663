#include "agent/win32/device_kinds.h"

#include "agent/win32/device_libraries.h"
#include "agent/win32/dqtp_library_loader.h"
#include "agent/win32/mib_library_link.h"
#include "agent/win32/xkd_device_kind.h"

namespace zp {

void RegisterDeviceKinds(DeviceFactory& factory) {
  // The job-language ("XKD"), SNMP ("MIB") and control-protocol ("DQTP") kinds add their
  // registration here, each after LoadDeviceLibrary of its library succeeded; a kind whose
  // library is missing stays unregistered.
  RegisterXkdDeviceKind(factory);
  RegisterMibDeviceKind(factory);
  RegisterDqtpDeviceKind(factory);
}

void TickDeviceKinds() { TickMibLibrary(); }

void ShutdownDeviceKinds() { ShutdownMibLibrary(); }

}  // namespace zp
