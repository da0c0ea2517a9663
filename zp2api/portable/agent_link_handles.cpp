/*
 * Forwards every agent call to the wrapped library and records the handles that opened
 * successfully, so CloseAll can close whatever is still open. The handle list is touched only
 * under lock_, and the lock is always released before the library is called. ClosePrinter removes
 * a handle from the list before the library closes it.
 */
#include "zp2api/portable/agent_link_handles.h"

#include <algorithm>

namespace zp {

int AgentLinkHandles::OpenPrinter(const SpoolerPrinter& printer, AgentHandle* handle) {
  int result = library_.OpenPrinter(printer, handle);
  // A failed open or a 0 handle is not kept, so CloseAll only ever closes handles the library
  // actually gave out.
  if (result >= 0 && *handle != 0) {
    std::lock_guard<std::mutex> hold(lock_);
    open_.push_back(*handle);
  }
  return result;
}

int AgentLinkHandles::SetNotification(AgentHandle handle, uint32_t events, uint32_t timeout_ms,
                                      PrinterMonitor* monitor) {
  return library_.SetNotification(handle, events, timeout_ms, monitor);
}

int AgentLinkHandles::GetPrinterInfo(AgentHandle handle, std::string* device_ports) {
  return library_.GetPrinterInfo(handle, device_ports);
}

int AgentLinkHandles::ClosePrinter(AgentHandle handle) {
  if (handle == 0) return 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto at = std::find(open_.begin(), open_.end(), handle);
    // Only the first match is removed. A handle that is not in the list is still passed to the
    // library to close.
    if (at != open_.end()) open_.erase(at);
  }
  return library_.ClosePrinter(handle);
}

int AgentLinkHandles::GetPrinterData(AgentHandle handle, const std::string& port,
                                     const std::vector<uint32_t>& ids, PrinterMonitor* monitor) {
  return library_.GetPrinterData(handle, port, ids, monitor);
}

void AgentLinkHandles::CloseAll() {
  // Each pass reads the last handle under the lock and closes it outside the lock. ClosePrinter
  // removes it from the list, so the loop ends once the list is empty. Example: {1, 3} closes 3,
  // then 1.
  for (;;) {
    AgentHandle last;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (open_.empty()) return;
      last = open_.back();
    }
    ClosePrinter(last);
  }
}

std::vector<AgentHandle> AgentLinkHandles::OpenHandles() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Returns a copy, so callers read it without holding the lock.
  return open_;
}

}  // namespace zp
