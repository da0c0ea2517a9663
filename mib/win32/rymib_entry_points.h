// The SNMP MIB access library's one export, GetEntryPoints, and the table of fifteen entry
// points it fills. The table has no size or version word: the caller provides room for
// fifteen pointers. All entry points and GetEntryPoints use the WINAPI convention.
#pragma once

#include <windows.h>

#include <cstdint>

#include "mib/portable/mib_types.h"

namespace zp {

// One transport offered to RyMibInitialize: addrType 2 UDP/IP, 6 IPX; state is written by
// the library, 1 when that transport started, 0 when it did not.
struct MibProtoState {
  uint16_t addrType;
  uint16_t filler;
  uint32_t state;
};
static_assert(sizeof(MibProtoState) == 8);

inline constexpr uint16_t kProtoUdp = 2;
inline constexpr uint16_t kProtoIpx = 6;

struct RyMibEntryPoints {
  int32_t(WINAPI* RyMibInitialize)(uint16_t count, MibProtoState* states);
  int32_t(WINAPI* RyMibTerminate)();
  int32_t(WINAPI* RyMibRegisterTrap)(MibTrapCallback callback, uintptr_t context);
  int32_t(WINAPI* RyMibUnregisterTrap)();
  int32_t(WINAPI* RyMibSetTimeout)(const MibTimeout* timeout);
  int32_t(WINAPI* RyMibOpen)(uint32_t mode, uint32_t max_outstanding,
                             const DeviceAddressPair* address, uint32_t* session);
  int32_t(WINAPI* RyMibClose)(uint32_t session);
  int32_t(WINAPI* RyMibGet)(uint32_t session, uint16_t community, uint16_t count,
                            const MibObjectHandle* handles, MibResponseCallback callback,
                            uintptr_t context);
  int32_t(WINAPI* RyMibSet)(uint32_t session, uint16_t community, uint16_t count,
                            const MibVarEntry* entries, MibResponseCallback callback,
                            uintptr_t context);
  int32_t(WINAPI* RyMibGetByOid)(uint32_t session, uint16_t community, uint16_t count,
                                 const MibRowEntry* rows, MibRowCallback callback,
                                 uintptr_t context);
  int32_t(WINAPI* RyMibWalk)(uint32_t session, uint16_t community, MibObjectHandle column,
                             MibRowCallback callback, uintptr_t context);
  int32_t(WINAPI* RyMibSetByOid)(uint32_t session, uint16_t community, uint16_t count,
                                 const MibRowEntry* rows, MibRowCallback callback,
                                 uintptr_t context);
  int32_t(WINAPI* RyMibAddCommunity)(const char* name, uint16_t* index);
  int32_t(WINAPI* RyMibOpenJobNotify)(MibJobNotifyCallback callback, uintptr_t context);
  int32_t(WINAPI* RyMibCloseJobNotify)();
};
static_assert(sizeof(RyMibEntryPoints) == 15 * sizeof(void*));

using GetEntryPointsFunction = int32_t(WINAPI*)(RyMibEntryPoints* table);

// Registry key (HKLM) of the job-notification port value and the community settings.
inline constexpr char kMibSettingsKey[] = "SOFTWARE\\Kelvo\\Zerapath";
inline constexpr char kJobNotifyPortValue[] = "JobNotifyPort";
inline constexpr uint16_t kDefaultJobNotifyPort = 4567;

}  // namespace zp
