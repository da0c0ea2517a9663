/*
 * Checks and mappings the notification server needs without touching the system: name lengths,
 * key-name rules for the switch key path, the switch value name, a packed dialog answer turned
 * into a result and a stop flag, and the RPC protocol mask and its probe order, which kOrder
 * fixes.
 */
#include "apps/qnmsgs/portable/notify_rules.h"

#include <cstring>

namespace zp::qnmsgs {
namespace {

constexpr long kCancelBit = 0x10000;
constexpr long kAnswerOk = 1, kAnswerCancel = 2;
constexpr long kCheckBoxBit = 0x10000;

bool Fits(const char* text, uint32_t max) {
  if (!text) return false;
  // Scanning at most max + 1 bytes detects an overlong name without reading past it; a 210-byte
  // printer name measures 210 and fails.
  const size_t length = strnlen(text, max + 1);
  return length >= 1 && length <= max;
}

// A name that is one key of its own: not empty, no backslash, not "." or "..".
bool OneKeyName(std::u16string_view name) {
  return !name.empty() && name.find(u'\\') == std::u16string_view::npos && name != u"." &&
         name != u"..";
}

constexpr uint8_t kOrder[] = {kRpcProtocolTcp,       kRpcProtocolNetBios, kRpcProtocolNetBiosTcp,
                              kRpcProtocolNamedPipe, kRpcProtocolSpx,     kRpcProtocolLocal};

}  // namespace

bool NamesFit(const char* printer, const char* user) {
  return Fits(printer, kMaxPrinterBytes) && Fits(user, kMaxUserBytes);
}

std::optional<std::u16string> SwitchKeyPath(std::u16string_view user,
                                            std::u16string_view printer) {
  if (!OneKeyName(user)) return std::nullopt;
  // Leading backslashes are dropped, so \\srv\prn under alice gives alice\srv\prn.
  const size_t first = printer.find_first_not_of(u'\\');
  if (first == std::u16string_view::npos) return std::nullopt;
  printer.remove_prefix(first);
  for (std::u16string_view rest = printer;;) {
    const size_t end = rest.find(u'\\');
    // Every segment, the last included, must be a key name, so a doubled or trailing backslash
    // yields an empty segment and is refused.
    if (!OneKeyName(rest.substr(0, end))) return std::nullopt;
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::u16string path(user);
  path += u'\\';
  path += printer;
  return path;
}

const char* SwitchValueName(long kind) {
  return kind == 2 ? "DifferModelNotify" : "UnknownModelNotify";
}

AnswerOutcome MapDialogAnswer(long kind, long answer) {
  // For kind 2, a bare Cancel gives 0x10002; 0x10001 gives 2 and stops notifying; any unlisted
  // answer keeps the kind and the switch.
  switch (answer) {
    case kAnswerCancel:
      return {kind | kCancelBit, false};
    case kCheckBoxBit | kAnswerOk:
      return {kind, true};
    case kCheckBoxBit | kAnswerCancel:
      return {kind | kCancelBit, true};
    default:  // OK, a dialog that answered itself, a kind without a dialog, an unload error
      return {kind, false};
  }
}

AnswerOutcome OutcomeOfDialog(long kind, DialogReply reply) {
  // An unasked reply passes its negated error through unchanged, whatever the kind.
  if (!reply.asked) return {reply.value, false};
  return MapDialogAnswer(kind, reply.value);
}

uint8_t ServerProtocolMask(bool remote_allowed) {
  return remote_allowed ? static_cast<uint8_t>(kRpcProtocolLocal | kRpcProtocolTcp |
                                               kRpcProtocolNetBios | kRpcProtocolSpx)
                        : kRpcProtocolLocal;
}

std::vector<ProtocolSequence> ProtocolOrder(uint8_t bits) {
  std::vector<ProtocolSequence> chosen;
  // Results follow kOrder, not bit value: 0x0F yields ip_tcp, nb_nb, spx, ncalrpc.
  for (uint8_t bit : kOrder)
    if (bits & bit) chosen.push_back({bit, RpcProtocolSequence(bit)});
  return chosen;
}

}  // namespace zp::qnmsgs
