// Where the agent asks about a model mismatch: the notification server on the computer of
// the job's owner. This computer is asked over "ncalrpc", and only while the notification
// server's running marker exists; another computer over each allowed network protocol in
// turn, until one call gets an answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/portable/rpc_protocol_bits.h"

namespace zp {

// The bits the agent probes.
inline constexpr uint8_t kNotifyProbedProtocols = 0x0F;

// The user the notification names: "GUEST" when the job's owner is not known.
const char* NotifyUserName(const char* user);

// Whether the target computer is this one: an empty name, or the own name in any letter
// case (ASCII).
bool IsOwnComputer(const char* target, const char* own);

struct NotifyAttempt {
  const char* protocol_sequence;
  std::string address;
  bool remote;  // another computer: the call gets a short communication time-out
};

// The calls to try, in order: for this computer one "ncalrpc" call when that protocol is
// allowed and the server's marker exists; for another computer one per allowed remote
// protocol (ip_tcp, nb_nb, spx, nb_tcp, np).
std::vector<NotifyAttempt> PlanModelNotify(const char* target, const char* own,
                                           uint8_t allowed, bool server_marker);

}  // namespace zp
