// A DLL whose exports and resources the toolchain test checks.
#include <windows.h>

extern "C" int __stdcall ProbeAdd(int a, int b) { return a + b; }
extern "C" DWORD __stdcall ProbeVersion() { return 0x200; }
