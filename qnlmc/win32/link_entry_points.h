// The print-monitor link library's entry table: a print monitor in the spooler gets it
// from QN_LMGetEntryPoints and reports its ports' job and status events to the agent on
// the same computer through it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "contracts/portable/property_list.h"

namespace zp {

inline constexpr DWORD kLinkEntryPointsVersion = 0x200;

// The two trailing arguments of entries 0 and 2 are ignored.
using LinkCheckPortModelFn = LONG(WINAPI*)(const char* printer, const char* port,
                                           const char* model, LONG job_id, ULONG_PTR, ULONG_PTR);
using LinkPortRequestFn = LONG(WINAPI*)(const char* printer, const char* port, LONG number);
using LinkPortJobEventFn = LONG(WINAPI*)(const char* printer, const char* port, LONG job_id,
                                         LONG job_state, ULONG_PTR, ULONG_PTR);
using LinkPortSetPropertiesFn = LONG(WINAPI*)(const char* printer, const char* port, LONG flags,
                                              LONG list_count, const PropertyList* lists);
using LinkIsAgentRunningFn = LONG(WINAPI*)();

// Five pointers and nothing else: 20 bytes in the 32-bit build.
struct QNLMEntryPoints {
  LinkCheckPortModelFn LinkCheckPortModel;
  LinkPortRequestFn LinkPortRequest;
  LinkPortJobEventFn LinkPortJobEvent;
  LinkPortSetPropertiesFn LinkPortSetProperties;
  LinkIsAgentRunningFn LinkIsAgentRunning;
};

using QN_LMGetEntryPointsFn = LONG(WINAPI*)(DWORD version, DWORD size, QNLMEntryPoints* table);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QNLMEntryPoints) == 20, "the 32-bit entry table is 20 bytes");
#endif

}  // namespace zp
