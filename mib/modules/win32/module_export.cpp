// The one export of a MIB definition module: the address of its object table. The table
// lives in the module's data and stays valid while the module is loaded. MIB_MODULE_TABLE
// names the table the module is built with.
#include <windows.h>

#include "mib/modules/module_tables.h"

extern "C" const zp::MibModuleTable* WINAPI RyGetMIBInfo() { return &zp::MIB_MODULE_TABLE; }
