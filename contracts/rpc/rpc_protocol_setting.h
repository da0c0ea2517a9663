// The computer's lists of allowed RPC protocol sequences, under HKEY_LOCAL_MACHINE.
#pragma once

namespace zp {

inline constexpr int kRpcServerProtocols = 1;  // any other value: the client list
inline constexpr int kRpcClientProtocols = 2;

// 0 when the list names protocol sequence `name` (for example "ncalrpc"); else the
// negated registry error: -2 when the key or the value is missing, -234 when the value's
// data is longer than 16 bytes.
long ReadRpcProtocolValue(int which, const char* name);

}  // namespace zp
