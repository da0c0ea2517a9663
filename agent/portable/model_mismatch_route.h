// Where the agent asks about a model mismatch: the notification server on the computer of
// the job's owner. This computer is asked over "ncalrpc", and only while the notification
// server's running marker exists; another computer over each allowed network protocol in
// turn, until one call gets an answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp {

// Protocol bits of the RPC client protocols the agent asks about.
inline constexpr uint8_t kNotifyLocal = 0x1;       // "ncalrpc"
inline constexpr uint8_t kNotifyTcp = 0x2;         // "ncacn_ip_tcp"
inline constexpr uint8_t kNotifyNetBios = 0x4;     // "ncacn_nb_nb"
inline constexpr uint8_t kNotifySpx = 0x8;         // "ncacn_spx"
inline constexpr uint8_t kNotifyNetBiosTcp = 0x10; // "ncacn_nb_tcp"
inline constexpr uint8_t kNotifyNamedPipe = 0x20;  // "ncacn_np"
// The bits the agent probes.
inline constexpr uint8_t kNotifyProbedProtocols = 0x0F;

// The protocol sequence of one bit, or null.
const char* NotifyProtocolSequence(uint8_t bit);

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
