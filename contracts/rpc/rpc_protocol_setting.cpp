/*
 * Reports whether a named value exists under the machine's RPC server or client protocol key.
 */
#include "contracts/rpc/rpc_protocol_setting.h"

#include <windows.h>

namespace zp {

long ReadRpcProtocolValue(int which, const char* name) {
  const char* key_name = which == kRpcServerProtocols
                             ? "Software\\Microsoft\\RPC\\ServerProtocols"
                             : "Software\\Microsoft\\RPC\\ClientProtocols";
  HKEY key = nullptr;
  LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_name, 0, KEY_READ, &key);
  if (error != ERROR_SUCCESS) return -error;
  BYTE data[16];
  DWORD size = sizeof(data);
  DWORD type = 0;
  // Only whether the value reads into 16 bytes decides the result; its data is not looked at.
  // Longer data gives ERROR_MORE_DATA, so -234.
  error = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? 0 : -error;
}

}  // namespace zp
