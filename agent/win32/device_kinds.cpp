#include "agent/win32/device_kinds.h"

#include "agent/portable/device_work_queue.h"
#include "agent/win32/device_libraries.h"
#include "agent/win32/dqtp_library_loader.h"
#include "agent/win32/mib_library_link.h"
#include "agent/win32/work_thread_starter.h"
#include "agent/win32/xkd_device_kind.h"

namespace zp {

void RegisterDeviceKinds(DeviceFactory& factory) {
  // Before the first device exists: the pool every device's end shares starts its threads
  // as the kinds' own pools do.
  UseDeviceEndPoolStarter(StartAgentWorkThread);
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
