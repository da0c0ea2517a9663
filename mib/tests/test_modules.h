// Small definition-module tables for the engine's tests, shaped like the shipped ones:
// a Printer MIB part (identity handle index), a Host Resources part with an identifier
// value, and a private part whose handle index is not the identity.
#pragma once

#include <cstdint>

#include "contracts/portable/mib_types.h"
#include "mib/portable/module_registry.h"

namespace zp::test {

inline constexpr uint16_t kPrtBase[] = {1, 3, 6, 1, 2, 1, 43};
inline constexpr uint16_t kHrBase[] = {1, 3, 6, 1, 2, 1, 25};
inline constexpr uint16_t kPrivBase[] = {1, 3, 6, 1, 4, 1, 99};

// Host resources, module 2: 0 hrSystemUptime 1.1, 1 hrMemorySize 2.2, 2 hrDeviceTable 3.2,
// 3 hrDeviceIndex 3.2.1.1, 4 hrDeviceType 3.2.1.2 (OID), 5 the identifier value 3.1.5.
inline constexpr uint16_t kHr0[] = {1, 1}, kHr1[] = {2, 2}, kHr2[] = {3, 2}, kHr3[] = {3, 2, 1, 1},
                          kHr4[] = {3, 2, 1, 2}, kHr5[] = {3, 1, 5};
inline constexpr uint32_t kHrDeviceIndexList[] = {0x00020003};
inline const MibObjectRecord kHrRecords[] = {
    {kHr0, 2, kTagTimeTicks, 0, 4, nullptr}, {kHr1, 2, kTagInteger, 0, 4, nullptr},
    {kHr2, 2, 0, 0, 1, kHrDeviceIndexList},   {kHr3, 4, kTagInteger, 0, 4, nullptr},
    {kHr4, 4, kTagObjectId, 0, 0, nullptr},   {kHr5, 3, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, nullptr}};
inline const MibHandleIndex kHrIndex[] = {{0x20000, 0}, {0x20001, 1}, {0x20002, 2},
                                          {0x20003, 3}, {0x20004, 4}, {0x20005, 5}};
inline const MibModuleTable kHrModule = {kHrBase, 7, 2, kHrRecords, kHrIndex, 6};

// Printer MIB, module 3: 0 general table 5.1 (hrDeviceIndex), 1 5.1.1.1, 2 5.1.1.2;
// 3 input table 8.2 (hrDeviceIndex, prtInputIndex), 4 prtInputIndex 8.2.1.1,
// 5 8.2.1.10 INTEGER, 6 8.2.1.13 OCTET STRING; 7 marker table 10.2 (hrDeviceIndex,
// 10.2.1.1), 8 10.2.1.1, 9 10.2.1.4 Counter.
inline constexpr uint16_t kPrt0[] = {5, 1}, kPrt1[] = {5, 1, 1, 1}, kPrt2[] = {5, 1, 1, 2},
                          kPrt3[] = {8, 2}, kPrt4[] = {8, 2, 1, 1}, kPrt5[] = {8, 2, 1, 10},
                          kPrt6[] = {8, 2, 1, 13}, kPrt7[] = {10, 2}, kPrt8[] = {10, 2, 1, 1},
                          kPrt9[] = {10, 2, 1, 4};
inline constexpr uint32_t kPrtGeneralIndex[] = {0x00020003};
inline constexpr uint32_t kPrtInputIndex[] = {0x00020003, 0x00030004};
inline constexpr uint32_t kPrtMarkerIndex[] = {0x00020003, 0x00030008};
inline const MibObjectRecord kPrtRecords[] = {
    {kPrt0, 2, 0, 0, 1, kPrtGeneralIndex},     {kPrt1, 4, kTagInteger, 0, 4, nullptr},
    {kPrt2, 4, kTagInteger, 0, 4, nullptr},    {kPrt3, 2, 0, 0, 2, kPrtInputIndex},
    {kPrt4, 4, kTagInteger, 0, 4, nullptr},    {kPrt5, 4, kTagInteger, 0, 4, nullptr},
    {kPrt6, 4, kTagOctetString, 0, 0, nullptr}, {kPrt7, 2, 0, 0, 2, kPrtMarkerIndex},
    {kPrt8, 4, kTagInteger, 0, 4, nullptr},    {kPrt9, 4, kTagCounter, 0, 4, nullptr},
    {nullptr, 0, 0, 0, 0, nullptr}};
inline const MibHandleIndex kPrtIndex[] = {
    {0x30000, 0}, {0x30001, 1}, {0x30002, 2}, {0x30003, 3}, {0x30004, 4},
    {0x30005, 5}, {0x30006, 6}, {0x30007, 7}, {0x30008, 8}, {0x30009, 9}};
inline const MibModuleTable kPrtModule = {kPrtBase, 7, 3, kPrtRecords, kPrtIndex, 10};

// Private MIB, module 0x1000, records in this order: 0 product name 1.1.1.1 (string),
// 1 status 1.5.1.4.1.6 (INTEGER), 2 table 4.1 indexed by (its fixed 4-byte string
// 4.1.1.1, an IpAddress 4.1.1.2, a variable string 4.1.1.3), 3 4.1.1.1, 4 4.1.1.2,
// 5 4.1.1.3, 6 4.1.1.4 Gauge, 7 job name 2.2.1. Object number n is record 7 - n.
inline constexpr uint16_t kPriv0[] = {1, 1, 1, 1}, kPriv1[] = {1, 5, 1, 4, 1, 6}, kPriv2[] = {4, 1},
                          kPriv3[] = {4, 1, 1, 1}, kPriv4[] = {4, 1, 1, 2}, kPriv5[] = {4, 1, 1, 3},
                          kPriv6[] = {4, 1, 1, 4}, kPriv7[] = {2, 2, 1};
inline constexpr uint32_t kPrivTableIndex[] = {0x10000004, 0x10000003, 0x10000002};
inline const MibObjectRecord kPrivRecords[] = {
    {kPriv0, 4, kTagOctetString, 0, 0, nullptr}, {kPriv1, 6, kTagInteger, 0, 4, nullptr},
    {kPriv2, 2, 0, 0, 3, kPrivTableIndex},       {kPriv3, 4, kTagOctetString, 0, 4, nullptr},
    {kPriv4, 4, kTagIpAddress, 0, 4, nullptr},   {kPriv5, 4, kTagOctetString, 0, 0, nullptr},
    {kPriv6, 4, kTagGauge, 0, 4, nullptr},       {kPriv7, 3, kTagOctetString, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, nullptr}};
inline const MibHandleIndex kPrivIndex[] = {
    {0x10000007, 7}, {0x10000006, 6}, {0x10000005, 5}, {0x10000004, 4},
    {0x10000003, 3}, {0x10000002, 2}, {0x10000001, 1}, {0x10000000, 0}};
inline const MibModuleTable kPrivModule = {kPrivBase, 7, 0x1000, kPrivRecords, kPrivIndex, 8};

// Handles by name.
inline constexpr MibObjectHandle kHrSystemUptime = 0x20000, kHrMemorySize = 0x20001,
                                 kHrDeviceIndex = 0x20003, kHrDeviceType = 0x20004,
                                 kHrDevicePrinter = 0x20005;
inline constexpr MibObjectHandle kPrtGeneralTable = 0x30000, kPrtGeneralColumn = 0x30001,
                                 kPrtInputTable = 0x30003, kPrtInputIndexColumn = 0x30004,
                                 kPrtInputColumn = 0x30005, kPrtInputName = 0x30006,
                                 kPrtMarkerCounter = 0x30009;
inline constexpr MibObjectHandle kPrivProductName = 0x10000007, kPrivStatus = 0x10000006,
                                 kPrivTable = 0x10000005, kPrivGauge = 0x10000001,
                                 kPrivJobName = 0x10000000;

inline void AddTestModules(ModuleRegistry& modules) {
  modules.Add(&kHrModule);
  modules.Add(&kPrtModule);
  modules.Add(&kPrivModule);
}

}  // namespace zp::test
