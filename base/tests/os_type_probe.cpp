// Test helper: exits with GetOSType(), so a test can see the Windows family a program
// with its own version setting gets.
#include "base/win32/os_info.h"

int main() { return zp::GetOSType(); }
