// The SNMP MIB access library's entry-point table (contracts/portable/mib_entry_points.h)
// and the registry settings the library reads.
#pragma once

#include <windows.h>

#include <cstdint>

#include "contracts/portable/mib_entry_points.h"

namespace zp {

// Registry key (HKLM) of the job-notification port value and the community settings.
inline constexpr char kMibSettingsKey[] = "SOFTWARE\\Kelvo\\Zerapath";
inline constexpr char kJobNotifyPortValue[] = "JobNotifyPort";
inline constexpr uint16_t kDefaultJobNotifyPort = 4567;

}  // namespace zp
