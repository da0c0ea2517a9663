// The device kinds the agent can create, registered with its factory when the agent object
// is made. Each kind loads its protocol library by full path (LoadDeviceLibrary); a kind
// whose library is missing is left unregistered, and requests for it are refused.
#pragma once

#include "agent/portable/device_registry.h"

namespace zp {

void RegisterDeviceKinds(DeviceFactory& factory);
// The periodic work of the kinds' libraries, at every agent timer tick.
void TickDeviceKinds();
// Ends the kinds' libraries once the agent's devices have ended (QNAgent::WaitForDeviceEnds).
void ShutdownDeviceKinds();

}  // namespace zp
