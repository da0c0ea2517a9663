// The agent link's forwarders to the agent access library: every call goes to the
// library's table as it stands; the printer handles opened through it are kept in opening
// order, so that all of them are closed (last first) before the library is unloaded.
//
// Threads: opens and closes run on the manager's user-interface thread; the other calls
// may come from the dispatcher thread as well. The handle list has a lock of its own that
// is never held while the library is called.
#pragma once

#include <mutex>
#include <vector>

#include "zp2api/portable/monitor_services.h"

namespace zp {

class AgentLinkHandles : public AgentAccess {
 public:
  explicit AgentLinkHandles(AgentAccess& library) : library_(library) {}

  // Appends the handle when the result is not negative and the handle is not 0.
  int OpenPrinter(const SpoolerPrinter& printer, AgentHandle* handle) override;
  int SetNotification(AgentHandle handle, uint32_t events, uint32_t timeout_ms,
                      PrinterMonitor* monitor) override;
  int GetPrinterInfo(AgentHandle handle, std::string* device_ports) override;
  // Handle 0: 0. Otherwise the handle leaves the list, then the library closes it.
  int ClosePrinter(AgentHandle handle) override;
  int GetPrinterData(AgentHandle handle, const std::string& port, const std::vector<uint32_t>& ids,
                     PrinterMonitor* monitor) override;

  // Closes every handle still open, last opened first (before the library is unloaded).
  void CloseAll();
  std::vector<AgentHandle> OpenHandles() const;

 private:
  AgentAccess& library_;
  mutable std::mutex lock_;
  std::vector<AgentHandle> open_;
};

}  // namespace zp
