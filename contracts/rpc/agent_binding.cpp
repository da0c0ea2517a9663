#include "contracts/rpc/agent_binding.h"

#include <mutex>
#include <new>

#include "agent_rpc.h"

// The wire records both ends of the interface rely on.
static_assert(sizeof(DeviceAddressPair) == 34 && sizeof(DiscoveredDevice) == 104);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MibAlertVarList) == 44 && sizeof(MibAlert) == 40);
#endif

namespace zp {
namespace {

// Owns the binding; its destructor unbinds when the module unloads.
struct BindingHolder {
  std::mutex lock;
  QNRpcBinding* binding = nullptr;
  ~BindingHolder() { delete binding; }
};

BindingHolder holder;

}  // namespace

QNRpcBinding* GetRpcBinding() {
  std::lock_guard<std::mutex> guard(holder.lock);
  if (!holder.binding) holder.binding = new (std::nothrow) QNRpcBinding(&QNAgentBinding);
  return holder.binding;
}

long NoBindingResult() {
  DWORD error = GetLastError();
  return error ? -static_cast<long>(error) : -ERROR_OUTOFMEMORY;
}

}  // namespace zp
