// The agent's link to the SNMP MIB access library on Windows: loads QNMib.dll by full path
// (the device-library folder, never the search path), starts the MIB manager on the
// transports the computer's RPC client protocols allow, and registers the SNMP device kind
// ("MIB") when the library works. Without the library, or without an allowed transport,
// the kind stays unregistered and the agent runs without SNMP.
//
// The manager lives until the process ends; ShutdownMibLibrary ends the library's work and
// frees it once the agent has destroyed its devices, after which the manager answers every
// call with an error.
#pragma once

#include "agent/portable/device_registry.h"
#include "agent/portable/mib_manager.h"

namespace zp {

// The library's file name, in the device-library folder.
inline constexpr char kMibLibraryFile[] = "QNMib.dll";

// Loads and starts the library (once) and registers the kind when it works.
void RegisterMibDeviceKind(DeviceFactory& factory);
// Every agent timer tick.
void TickMibLibrary();
// After the agent's devices are gone.
void ShutdownMibLibrary();
// The manager; null before RegisterMibDeviceKind.
QNMibManager* AgentMibManager();

}  // namespace zp
