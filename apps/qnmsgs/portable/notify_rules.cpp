#include "apps/qnmsgs/portable/notify_rules.h"

#include <cstring>

namespace zp::qnmsgs {
namespace {

constexpr long kCancelBit = 0x10000;
constexpr long kAnswerOk = 1, kAnswerCancel = 2;
constexpr long kCheckBoxBit = 0x10000;

bool Fits(const char* text, uint32_t max) {
  if (!text) return false;
  const size_t length = strnlen(text, max + 1);
  return length >= 1 && length <= max;
}

constexpr uint8_t kOrder[] = {kRpcProtocolTcp,       kRpcProtocolNetBios, kRpcProtocolNetBiosTcp,
                              kRpcProtocolNamedPipe, kRpcProtocolSpx,     kRpcProtocolLocal};

}  // namespace

bool NamesFit(const char* printer, const char* user) {
  return Fits(printer, kMaxPrinterBytes) && Fits(user, kMaxUserBytes);
}

const char* SwitchValueName(long kind) {
  return kind == 2 ? "DifferModelNotify" : "UnknownModelNotify";
}

AnswerOutcome MapDialogAnswer(long kind, long answer) {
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

uint8_t ServerProtocolMask(bool remote_allowed) {
  return remote_allowed ? static_cast<uint8_t>(kRpcProtocolLocal | kRpcProtocolTcp |
                                               kRpcProtocolNetBios | kRpcProtocolSpx)
                        : kRpcProtocolLocal;
}

std::vector<ProtocolSequence> ProtocolOrder(uint8_t bits) {
  std::vector<ProtocolSequence> chosen;
  for (uint8_t bit : kOrder)
    if (bits & bit) chosen.push_back({bit, RpcProtocolSequence(bit)});
  return chosen;
}

}  // namespace zp::qnmsgs
