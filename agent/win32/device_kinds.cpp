#include "agent/win32/device_kinds.h"

#include "agent/win32/device_libraries.h"
#include "agent/win32/dqtp_library_loader.h"
#include "agent/win32/xkd_device_kind.h"

namespace zp {

void RegisterDeviceKinds(QNDeviceFactory& factory) {
  // The job-language ("XKD"), SNMP ("MIB") and control-protocol ("DQTP") kinds add their
  // registration here, each after LoadDeviceLibrary of its library succeeded. Until then
  // the agent serves spooler printer queues without devices.
  RegisterXkdDeviceKind(factory);
  RegisterDqtpDeviceKind(factory);
}

}  // namespace zp
