// Test helper: loads QNMib.dll from its own folder, reads the product name of the printer
// in ZP_SNMP_AGENT (127.0.0.2:PORT) once and shuts the library down. Run under a debugger,
// it shows the library's debugger output. Exit code 0 when the answer came.
#include <winsock.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mib/win32/rymib_entry_points.h"
#include "tests/support/portable/wait_until.h"

namespace {
HANDLE g_done;
int32_t g_result = -1;
void OnResponse(const zp::DeviceAddressPair*, uint32_t, int32_t result, uint16_t, uint16_t,
                zp::MibVarEntry*, uintptr_t) {
  g_result = result;
  SetEvent(g_done);
}
}  // namespace

int main() {
  char path[MAX_PATH];
  std::string folder(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  folder.erase(folder.find_last_of('\\') + 1);
  const char* agent = std::getenv("ZP_SNMP_AGENT");
  HMODULE library = LoadLibraryA((folder + "QNMib.dll").c_str());
  if (!agent || !library) return 1;
  auto get = reinterpret_cast<zp::GetEntryPointsFunction>(GetProcAddress(library, "GetEntryPoints"));
  zp::RyMibEntryPoints api{};
  if (!get || get(&api) != 0) return 2;
  zp::MibProtoState udp[1] = {{zp::kProtoUdp, 0, 0}};
  if (api.RyMibInitialize(1, udp) != 0) return 3;
  std::string text(agent);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = inet_addr(text.substr(0, text.find(':')).c_str());
  to.sin_port = htons(static_cast<u_short>(std::atoi(text.c_str() + text.find(':') + 1)));
  zp::DeviceAddressPair address{};
  address.kind = zp::kAddressKindUdp;
  std::memcpy(address.address, &to, sizeof(to));
  g_done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  uint32_t session = 0;
  const zp::MibObjectHandle product = 0x10000000;
  int code = 4;
  if (api.RyMibOpen(0, 64, &address, &session) == 0 &&
      api.RyMibGet(session, 0, 1, &product, OnResponse, 0) == 0 &&
      WaitForSingleObject(g_done, zp::test::kHungMs) == WAIT_OBJECT_0)
    code = g_result == 0 ? 0 : 5;
  api.RyMibTerminate();
  return code;
}
