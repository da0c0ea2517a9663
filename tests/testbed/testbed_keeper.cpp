// Kept running by the test bed for the whole run, so that Wine's system processes (the
// services, the desktop) start once, with their output in the test bed's log, instead of
// once per test program. The line it writes once they are up tells the test bed that the
// tests may start (a test program started before that would start them itself, with its own
// output as theirs). The test bed ends it with its wineserver.
#include <windows.h>

#include <cstdio>

int main() {
  GetDesktopWindow();  // starts the desktop process now
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager) CloseServiceHandle(manager);
  std::printf("testbed_keeper: the desktop and the service manager are up\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
