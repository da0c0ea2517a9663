/*
 * Makes one process-wide link to the SNMP MIB library the first time the device kind is
 * registered. It picks the RPC transports the computer's client protocol list allows, loads the
 * library from the device-library folder, fetches its entry table through GetEntryPoints and
 * starts the manager on that table. Each failure is handed to the manager's Fail, and registration
 * then depends on the manager's Loaded(). The link's clock, manager and one worker pool back every
 * SNMP device the factory makes. TickMibLibrary drives the manager, and ShutdownMibLibrary stops
 * it and frees the module.
 */
#include "agent/win32/mib_library_link.h"

#include <windows.h>

#include <memory>

#include "agent/portable/mib_device.h"
#include "agent/win32/agent_settings.h"
#include "agent/win32/device_libraries.h"
#include "agent/win32/tick_count_clock.h"
#include "agent/win32/work_thread_starter.h"
#include "contracts/rpc/rpc_protocol_setting.h"

namespace zp {

namespace {

// The workers the SNMP devices' property reads share: a read waits for its printer's answers
// (up to the request's 10 s), so a silent printer holds one worker while the other devices'
// reads go on with the rest; as many as the control-protocol devices have.
constexpr size_t kMibWorkers = 16;

struct MibLibraryLink {
  TickCountClock clock;
  HMODULE module = nullptr;
  std::unique_ptr<QNMibManager> manager;
  // Each device gets its own queue from this single pool, so all SNMP devices share the
  // kMibWorkers workers.
  DeviceWorkPool pool{kMibWorkers, StartAgentWorkThread};
};

// Never deleted, so the pointer the factory's lambda captures stays valid for the life of the
// process.
MibLibraryLink* g_link = nullptr;  // made once, kept to the end of the process

// An error of zero still yields -1, so a failure never reads as success.
int32_t LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? -static_cast<int32_t>(error) : -1;
}

// A bit is set for a sequence only when ReadRpcProtocolValue returns 0 for it; ncalrpc and named
// pipes are never offered here.
uint32_t AllowedRpcProtocols() {
  uint32_t bits = 0;
  if (ReadRpcProtocolValue(kRpcClientProtocols, "ncacn_ip_tcp") == 0) bits |= kRpcProtocolTcp;
  if (ReadRpcProtocolValue(kRpcClientProtocols, "ncacn_spx") == 0) bits |= kRpcProtocolSpx;
  if (ReadRpcProtocolValue(kRpcClientProtocols, "ncacn_nb_nb") == 0) bits |= kRpcProtocolNetBios;
  return bits;
}

void StartLibrary(MibLibraryLink& link) {
  QNMibManager& manager = *link.manager;
  MibProtoState records[2];
  const uint16_t count = BuildMibProtocols(AllowedRpcProtocols(), records);
  // With no allowed transport the library file is not even loaded.
  if (count == 0) {
    manager.Fail(kMibNoTransport);
    return;
  }
  link.module = LoadDeviceLibrary(kMibLibraryFile);
  if (link.module == nullptr) {
    manager.Fail(LastErrorResult());
    return;
  }
  const auto get_entry_points = reinterpret_cast<GetEntryPointsFunction>(
      reinterpret_cast<void*>(GetProcAddress(link.module, "GetEntryPoints")));
  RyMibEntryPoints table{};
  int32_t failure = 0;
  if (get_entry_points == nullptr) {
    failure = LastErrorResult();
  } else {
    get_entry_points(&table);
    if (manager.Start(table, count, records) < 0) failure = LastErrorResult();
  }
  // On a failed lookup or start the module is freed and nulled, which also makes
  // ShutdownMibLibrary return at once.
  if (failure != 0) {
    manager.Fail(failure);
    FreeLibrary(link.module);
    link.module = nullptr;
  }
}

}  // namespace

void RegisterMibDeviceKind(DeviceFactory& factory) {
  // Only the first call builds and starts the link; later calls reuse it, so a library that failed
  // stays failed for the process.
  if (g_link == nullptr) {
    g_link = new MibLibraryLink;
    g_link->manager = std::make_unique<QNMibManager>([] { return ReadAgentSetting("Trap", 1); });
    StartLibrary(*g_link);
  }
  if (!g_link->manager->Loaded()) return;
  MibLibraryLink* link = g_link;
  factory.Register(kDeviceKindMib, kHandleKindMib, [link](const DeviceAddressPair& address) {
    return std::unique_ptr<QNNetDevice>(
        new QNMibDevice(link->clock, link->manager.get(), address, kDeviceKindMib, nullptr,
                        link->pool.MakeQueue()));
  });
}

void TickMibLibrary() {
  if (g_link) g_link->manager->Tick();
}

// Returns early when nothing was loaded or shutdown already ran, so a second call does nothing;
// the manager itself stays.
void ShutdownMibLibrary() {
  if (g_link == nullptr || g_link->module == nullptr) return;
  g_link->manager->Shutdown();
  FreeLibrary(g_link->module);
  g_link->module = nullptr;
}

QNMibManager* AgentMibManager() { return g_link ? g_link->manager.get() : nullptr; }

}  // namespace zp
