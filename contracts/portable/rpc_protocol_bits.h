// The RPC protocol sequences of the model-mismatch notification, one bit each, as the agent
// (the client) and the notification server probe the computer's lists of allowed protocol
// sequences.
#pragma once

#include <cstdint>

namespace zp {

inline constexpr uint8_t kRpcProtocolLocal = 0x1;       // "ncalrpc"
inline constexpr uint8_t kRpcProtocolTcp = 0x2;         // "ncacn_ip_tcp"
inline constexpr uint8_t kRpcProtocolNetBios = 0x4;     // "ncacn_nb_nb"
inline constexpr uint8_t kRpcProtocolSpx = 0x8;         // "ncacn_spx"
inline constexpr uint8_t kRpcProtocolNetBiosTcp = 0x10; // "ncacn_nb_tcp"
inline constexpr uint8_t kRpcProtocolNamedPipe = 0x20;  // "ncacn_np"

// The protocol sequence of one bit, or null.
constexpr const char* RpcProtocolSequence(uint8_t bit) {
  switch (bit) {
    case kRpcProtocolLocal: return "ncalrpc";
    case kRpcProtocolTcp: return "ncacn_ip_tcp";
    case kRpcProtocolNetBios: return "ncacn_nb_nb";
    case kRpcProtocolSpx: return "ncacn_spx";
    case kRpcProtocolNetBiosTcp: return "ncacn_nb_tcp";
    case kRpcProtocolNamedPipe: return "ncacn_np";
    default: return nullptr;
  }
}

}  // namespace zp
