// Kept running by the test bed for the whole run, so that Wine's system processes (the
// services, the desktop) start once, with their output in the test bed's log, instead of
// once per test program. The test bed ends it with its wineserver.
#include <windows.h>

int main() {
  GetDesktopWindow();  // starts the desktop process now
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager) CloseServiceHandle(manager);
  Sleep(INFINITE);
  return 0;
}
