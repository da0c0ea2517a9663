/*
 * Plans how the agent reaches the notification server about a model mismatch. IsOwnComputer
 * decides whether the target is this computer, and PlanModelNotify turns that answer, the allowed
 * protocol bits and the server marker into an ordered list of calls, each carrying the target name
 * unchanged as its address.
 */
#include "agent/portable/model_mismatch_route.h"

namespace zp {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const char* NotifyUserName(const char* user) { return user && *user ? user : "GUEST"; }

bool IsOwnComputer(const char* target, const char* own) {
  // A null or empty target counts as this computer, so the plan is at most one local call with an
  // empty address.
  if (!target || !*target) return true;
  if (!own) return false;
  for (; *target && *own; ++target, ++own)
    if (Lower(*target) != Lower(*own)) return false;
  // The names match only when both end together: "VMX" against "VM" stops with 'X' left over and
  // fails.
  return *target == *own;
}

std::vector<NotifyAttempt> PlanModelNotify(const char* target, const char* own,
                                           uint8_t allowed, bool server_marker) {
  std::vector<NotifyAttempt> attempts;
  const std::string address = target ? target : "";
  if (IsOwnComputer(target, own)) {
    if (server_marker && (allowed & kRpcProtocolLocal))
      attempts.push_back({RpcProtocolSequence(kRpcProtocolLocal), address, false});
    return attempts;
  }
  for (uint8_t bit : {kRpcProtocolTcp, kRpcProtocolNetBios, kRpcProtocolSpx, kRpcProtocolNetBiosTcp,
                      kRpcProtocolNamedPipe})
    if (allowed & bit) attempts.push_back({RpcProtocolSequence(bit), address, true});
  return attempts;
}

}  // namespace zp
