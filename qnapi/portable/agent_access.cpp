/*
 * Opens and closes the library's printer and port handles and shuts the whole instance down. A new
 * handle enters the live table before it connects, so a failed open removes it, closes it and
 * drops the creator's reference. A close acquires the handle, removes it from the table, ends its
 * pending calls and waits for other users before closing it.
 */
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
  const int32_t result = handle->Open(index, request);
  // Only a negative result fails the open; any other result is returned as it is, with *out set.
  if (result < 0) {
    handles_.Remove(handle);
    handle->Close();
    handles_.Release(handle);
    return result;
  }
  // The value is read before Release, because the release may drop the last reference and delete
  // the handle.
  const QNHandle value = handle->Value();
  handles_.Release(handle);
  *out = value;
  return result;
}

int32_t AgentAccess::Close(QNHandle value, uint32_t kind) {
  PrinterHandle* handle = shut_down_ ? nullptr : handles_.Acquire(value, kind);
  if (!handle) return -6;
  if (!handles_.Remove(handle)) {  // another thread closes it
    handles_.Release(handle);
    return -6;
  }
  // No export reaches the handle any more; calls still waiting end (their waits are woken).
  // Calls and callbacks still running on other threads keep the handle, and with it its
  // connection, until their references go: the last one deletes it.
  connections_.PurgeHandleCalls(handle);
  // Telling the wait whether it runs on the dispatcher thread lets a close made from the handle's
  // own callback go ahead without waiting on that callback's own reference.
  handles_.WaitForOtherReferences(handle, transport_.OnDispatcherThread());
  if (kind == kPortHandleKind)
    static_cast<PortHandle*>(handle)->ClosePort();
  else
    handle->Close();
  handles_.Release(handle);
  return 0;
}

int32_t AgentAccess::ClosePrinter(QNHandle handle) { return Close(handle, kPrinterHandleKind); }

int32_t AgentAccess::OpenPort(const uint8_t* address_pair, const char* kind, QNHandle* out) {
  if (!out) return -6;
  *out = nullptr;
  if (!address_pair || shut_down_) return -6;
  auto* handle = new (std::nothrow) PortHandle(*this);
  if (!handle) return -kErrorOutOfMemory;
  handles_.Add(handle, kPortHandleKind);
  const int32_t result = handle->OpenPort(address_pair, kind);
  // Unlike a printer open, any nonzero result fails a port open.
  if (result != 0) {
    handles_.Remove(handle);
    handle->ClosePort();
    handles_.Release(handle);
    return result;
  }
  const QNHandle value = handle->Value();
  handles_.Release(handle);
  *out = value;
  return 0;
}

int32_t AgentAccess::ClosePort(QNHandle handle) { return Close(handle, kPortHandleKind); }

void AgentAccess::Shutdown() {
  // The exchange lets only the first call close anything, so the destructor's call after an
  // explicit Shutdown returns at once.
  if (shut_down_.exchange(true)) return;
  connections_.CloseAll();
  handles_.DeleteAll();
}

}  // namespace zp
