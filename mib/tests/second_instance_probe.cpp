// Test helper: loads QNMib.dll from its own folder and tries to initialise it. Its exit
// code is RyMibInitialize's result (the library shut down again when it started).
#include <windows.h>

#include <string>

#include "mib/win32/rymib_entry_points.h"

int main() {
  char path[MAX_PATH];
  std::string folder(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  folder.erase(folder.find_last_of('\\') + 1);
  HMODULE library = LoadLibraryA((folder + "QNMib.dll").c_str());
  if (!library) return 1;
  auto get = reinterpret_cast<zp::GetEntryPointsFunction>(GetProcAddress(library, "GetEntryPoints"));
  zp::RyMibEntryPoints api{};
  if (!get || get(&api) != 0) return 2;
  zp::MibProtoState udp[1] = {{zp::kProtoUdp, 0, 0}};
  int32_t result = api.RyMibInitialize(1, udp);
  if (result == 0) api.RyMibTerminate();
  return static_cast<int>(result);
}
