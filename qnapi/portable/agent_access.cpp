#include "qnapi/portable/agent_access.h"

#include <new>

#include "base/portable/error_numbers.h"

namespace zp {

AgentAccess::AgentAccess(AgentTransport& transport, const char* own_computer,
                         const char* user_name)
    : transport_(transport),
      connections_(transport, handles_),
      own_computer_(own_computer ? own_computer : ""),
      user_name_(user_name ? user_name : "") {}

AgentAccess::~AgentAccess() { Shutdown(); }

int32_t AgentAccess::OpenPrinter2(uint32_t index, const OpenRequest& request, QNHandle* out) {
  if (!out) return -6;
  *out = nullptr;
  if (index >= kConnectionCount || shut_down_) return -6;
  auto* handle = new (std::nothrow) PrinterHandle(*this);
  if (!handle) return -kErrorOutOfMemory;
  handles_.Add(handle, kPrinterHandleKind);
  handles_.Acquire(handle);
  const int32_t result = handle->Open(index, request);
  if (result < 0) {
    handles_.Remove(handle);
    handles_.Finish(handle, transport_.OnDispatcherThread());
    return result;
  }
  handles_.Release(handle);
  *out = handle;
  return result;
}

int32_t AgentAccess::Finish(PrinterHandle* handle) {
  handles_.Finish(handle, transport_.OnDispatcherThread());
  return 0;
}

int32_t AgentAccess::ClosePrinter(QNHandle handle) {
  if (shut_down_ || !handles_.Acquire(handle, kPrinterHandleKind)) return -6;
  if (!handles_.Remove(handle)) {  // another thread closes it
    handles_.Release(handle);
    return -6;
  }
  handle->Close();
  return Finish(handle);
}

int32_t AgentAccess::OpenPort(const uint8_t* address_pair, const char* kind, QNHandle* out) {
  if (!out) return -6;
  *out = nullptr;
  if (!address_pair || shut_down_) return -6;
  auto* handle = new (std::nothrow) PortHandle(*this);
  if (!handle) return -kErrorOutOfMemory;
  handles_.Add(handle, kPortHandleKind);
  handles_.Acquire(handle);
  const int32_t result = handle->OpenPort(address_pair, kind);
  if (result != 0) {
    handle->ClosePort();
    handles_.Remove(handle);
    handles_.Finish(handle, transport_.OnDispatcherThread());
    return result;
  }
  handles_.Release(handle);
  *out = handle;
  return 0;
}

int32_t AgentAccess::ClosePort(QNHandle handle) {
  if (shut_down_ || !handles_.Acquire(handle, kPortHandleKind)) return -6;
  if (!handles_.Remove(handle)) {
    handles_.Release(handle);
    return -6;
  }
  static_cast<PortHandle*>(handle)->ClosePort();
  return Finish(handle);
}

void AgentAccess::Shutdown() {
  if (shut_down_.exchange(true)) return;
  connections_.CloseAll();
  handles_.DeleteAll();
}

}  // namespace zp
