// The object tables of the three MIB definition modules. Each .oim module exports one of
// them through RyGetMIBInfo; the tests link them directly.
#pragma once

#include "contracts/portable/mib_types.h"

namespace zp {

extern const MibModuleTable kRyPrtModule;    // Printer MIB, module 3, 163 objects
extern const MibModuleTable kRyhrModule;     // Host Resources MIB, module 2, 119 objects
extern const MibModuleTable kRyKelvoModule;  // private MIB, module 0x1000, 1003 objects

}  // namespace zp
