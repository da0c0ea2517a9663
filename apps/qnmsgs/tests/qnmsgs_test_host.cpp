// A process that loads QNMSGS.dll for the notification server's tests, as the manager
// program does: qnmsgs_test_host.exe <event name>. It prints "listening" once the
// server's marker exists, waits (at most 300 s) for the named event, stops the server
// through the library's entry-point table, unloads it and prints "stopped" when the
// marker is gone. Exit codes: 0 done, 2 bad arguments, 3 no library, 4 no marker.
#include <windows.h>

#include <cstdio>

#include "apps/qnmsgs/tests/marker_probe.h"
#include "contracts/win32/qnmsgs_entry_points.h"
#include "tests/support/win32/test_processes.h"

int main(int argc, char** argv) {
  using zp::qnmsgs::WaitForMarker;
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 2) return 2;
  HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[1]);
  if (!quit) return 2;
  HMODULE library = LoadLibraryA(zp::test::ProgramPath("QNMSGS.dll").c_str());
  if (!library) {
    printf("cannot load %lu\n", GetLastError());
    return 3;
  }
  if (!WaitForMarker(true, zp::test::kHungMs)) {
    printf("no marker\n");
    return 4;
  }
  printf("listening\n");
  WaitForSingleObject(quit, 300000);
  auto get_entry_points = reinterpret_cast<QN_MsgServerGetEntryPointsFn>(
      reinterpret_cast<void*>(GetProcAddress(library, zp::kMsgServerGetEntryPointsExport)));
  QNMsgServerEntryPoints table = {};
  HANDLE thread = nullptr;
  if (get_entry_points && get_entry_points(zp::kMsgServerEntryPointsVersion, sizeof table,
                                           &table) == 0 &&
      table.initialize(&thread) == 0)
    table.exit(thread);
  FreeLibrary(library);
  if (WaitForMarker(false, zp::test::kHungMs)) printf("stopped\n");
  return 0;
}
