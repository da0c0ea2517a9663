// The notification server's rules that need no system: which names may name a switch key,
// which switch a kind uses, what the model-mismatch dialog's answer makes of the result,
// and which RPC protocol sequences the server registers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/portable/rpc_protocol_bits.h"

namespace zp::qnmsgs {

// Longest names a caller may send, in bytes without the NUL: the agent's printer name and
// user name fields (210 and 24 bytes).
inline constexpr uint32_t kMaxPrinterBytes = 209;
inline constexpr uint32_t kMaxUserBytes = 23;

// True when printer and user are present, not empty and not longer than their fields.
// (Key separators are checked by SwitchKeyPath on the names as the registry receives them.)
bool NamesFit(const char* printer, const char* user);

// The switch key of a user and a printer below "QNMsg", from the names as the registry
// receives them (UTF-16, so that no trail byte of a double-byte character is taken for a
// backslash): "<user>\<printer>". The user is one key. The printer's leading backslashes
// are dropped and each further backslash nests a key, as for every per-printer setting of
// the suite: the printer connection \\server\printer gives <user>\server\printer.
// Nothing when a name would not stay below the user's own key: a backslash in the user
// name, an empty key name (no printer after the backslashes, two backslashes in a row, one
// at the end), or a key named "." or "..". ('/' is an ordinary character of a key name.)
std::optional<std::u16string> SwitchKeyPath(std::u16string_view user, std::u16string_view printer);

// The switch of a kind: "DifferModelNotify" for 2, "UnknownModelNotify" for any other.
const char* SwitchValueName(long kind);

// What a dialog answer (QNDisplayErrorDialog's packed result) makes of the call.
struct AnswerOutcome {
  long result;          // kind: go on printing; kind | 0x10000: cancel printing
  bool stop_notifying;  // the user asked not to be told again: the switch becomes 0
};
AnswerOutcome MapDialogAnswer(long kind, long answer);

// What asking the user gave: the dialog's packed answer (asked), or the negated error of
// the dialog library or its export that could not be had (not asked).
struct DialogReply {
  bool asked;
  long value;
};
// The call's outcome: an answer that was asked for is mapped as above, whatever its value;
// a library that could not be had gives its negated error, and the switch stays.
AnswerOutcome OutcomeOfDialog(long kind, DialogReply reply);

struct ProtocolSequence {
  uint8_t bit;  // contracts/portable/rpc_protocol_bits.h
  const char* name;
};

// The bits the server asks for: "ncalrpc" only, unless the machine's setting allows the
// network protocols (then 0x0F: ncalrpc, ip_tcp, nb_nb, spx).
uint8_t ServerProtocolMask(bool remote_allowed);

// The sequences of bits in the order the computer's list is probed and the allowed ones
// are registered: ip_tcp, nb_nb, nb_tcp, np, spx, ncalrpc (0x2, 0x4, 0x10, 0x20, 0x8, 0x1).
std::vector<ProtocolSequence> ProtocolOrder(uint8_t bits);

}  // namespace zp::qnmsgs
