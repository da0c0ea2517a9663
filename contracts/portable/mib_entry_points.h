// The SNMP MIB access library's one export, GetEntryPoints, and the table of fifteen entry
// points it fills: the whole contract between the library and the programs that load it.
// The table has no size or version word: the caller provides room for fifteen pointers.
// The entry points and GetEntryPoints use the Windows API calling convention (stdcall in
// the 32-bit build); natively the convention is the host's, so that the table can be
// filled by test doubles.
#pragma once

#include <cstdint>

#include "contracts/portable/mib_types.h"

#if defined(_WIN32) && !defined(_WIN64)
#define ZP_MIB_API __stdcall
#else
#define ZP_MIB_API
#endif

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
  int32_t(ZP_MIB_API* RyMibInitialize)(uint16_t count, MibProtoState* states);
  int32_t(ZP_MIB_API* RyMibTerminate)();
  int32_t(ZP_MIB_API* RyMibRegisterTrap)(MibTrapCallback callback, uintptr_t context);
  int32_t(ZP_MIB_API* RyMibUnregisterTrap)();
  int32_t(ZP_MIB_API* RyMibSetTimeout)(const MibTimeout* timeout);
  int32_t(ZP_MIB_API* RyMibOpen)(uint32_t mode, uint32_t max_outstanding,
                                 const DeviceAddressPair* address, uint32_t* session);
  int32_t(ZP_MIB_API* RyMibClose)(uint32_t session);
  int32_t(ZP_MIB_API* RyMibGet)(uint32_t session, uint16_t community, uint16_t count,
                                const MibObjectHandle* handles, MibResponseCallback callback,
                                uintptr_t context);
  int32_t(ZP_MIB_API* RyMibSet)(uint32_t session, uint16_t community, uint16_t count,
                                const MibVarEntry* entries, MibResponseCallback callback,
                                uintptr_t context);
  int32_t(ZP_MIB_API* RyMibGetByOid)(uint32_t session, uint16_t community, uint16_t count,
                                     const MibRowEntry* rows, MibRowCallback callback,
                                     uintptr_t context);
  int32_t(ZP_MIB_API* RyMibWalk)(uint32_t session, uint16_t community, MibObjectHandle column,
                                 MibRowCallback callback, uintptr_t context);
  int32_t(ZP_MIB_API* RyMibSetByOid)(uint32_t session, uint16_t community, uint16_t count,
                                     const MibRowEntry* rows, MibRowCallback callback,
                                     uintptr_t context);
  int32_t(ZP_MIB_API* RyMibAddCommunity)(const char* name, uint16_t* index);
  int32_t(ZP_MIB_API* RyMibOpenJobNotify)(MibJobNotifyCallback callback, uintptr_t context);
  int32_t(ZP_MIB_API* RyMibCloseJobNotify)();
};
static_assert(sizeof(RyMibEntryPoints) == 15 * sizeof(void*));

using GetEntryPointsFunction = int32_t(ZP_MIB_API*)(RyMibEntryPoints* table);

}  // namespace zp
