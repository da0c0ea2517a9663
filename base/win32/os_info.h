// The Windows family and the own computer name.
#pragma once

namespace zp {

// 1: Windows 95 family, 2: Windows NT, 0: anything else or a failure.
int GetOSType();

// Fills the own computer name buffer (32 bytes) once; later calls do nothing.
void InitComputerName();

// The own computer name (filled on first use when InitComputerName was not called).
const char* OwnComputerName();

}  // namespace zp
