// AgentLink: the manager engine's link to the agent access library QNapi, which it loads
// at run time inside the manager process only, together with the notification server
// QNMSGS (whose loading starts the server through which the agent can ask this computer
// to show the model-mismatch question; without it only that question is missing). Both
// are loaded by full path from the library folder (base/win32/library_folder.h); QNMSGS's
// server is stopped through its entry-point table before it is unloaded. The link
// binds QNapi's entry-point table and forwards the monitors' calls to it; the printer
// handles opened through it are kept (AgentLinkHandles), so that Unload closes every one
// of them, ends QNapi's work with QN_Shutdown and only then unloads the libraries.
//
// Threads: Load and Unload run on the manager's user-interface thread, with no forwarder
// call in progress. Notifications and property replies arrive on QNapi's dispatcher thread
// and go to the monitor named by the call's context; a monitor ends its subscription and
// closes its handle before it is destroyed, after which QNapi delivers nothing for it.
#pragma once

#include <windows.h>

#include <memory>

#include "zp2api/portable/agent_link_handles.h"
#include "zp2api/portable/monitor_services.h"

// QNapi's entry-point table (contracts/win32/qnapi_entry_points.h), kept out of this header
// because the spooler header it needs renames OpenPrinter and GetPrinterData.
struct QNEntryPoints;

namespace zp {

// The calls of QNapi's table as the monitors make them.
class QnapiTableAccess : public AgentAccess {
 public:
  explicit QnapiTableAccess(const QNEntryPoints& table) : table_(table) {}
  int OpenPrinter(const SpoolerPrinter& printer, AgentHandle* handle) override;
  int SetNotification(AgentHandle handle, uint32_t events, uint32_t timeout_ms,
                      PrinterMonitor* monitor) override;
  int GetPrinterInfo(AgentHandle handle, std::string* device_ports) override;
  int ClosePrinter(AgentHandle handle) override;
  int GetPrinterData(AgentHandle handle, const std::string& port, const std::vector<uint32_t>& ids,
                     PrinterMonitor* monitor) override;

 private:
  const QNEntryPoints& table_;
};

class AgentLink {
 public:
  AgentLink();
  ~AgentLink();
  AgentLink(const AgentLink&) = delete;
  AgentLink& operator=(const AgentLink&) = delete;

  // Loads QNMSGS (a failure is ignored) and QNapi from the folder of own_module's library
  // folder, and binds QNapi's table (version 0x200). 0, or -(error): a QNapi that cannot
  // be loaded, or whose table cannot be had, is shown in a message box without owner first.
  int Load(HMODULE own_module);
  // Closes every handle still open (last opened first), ends QNapi's work, unloads QNapi
  // and then stops QNMSGS's server and unloads it.
  void Unload();

  bool loaded() const { return qnapi_ != nullptr; }
  bool notification_server_loaded() const { return qnmsgs_ != nullptr; }
  // What the monitors call: the forwarders with the handle list.
  AgentAccess& access() { return handles_; }
  // QNapi's entry-point table (empty while QNapi is not loaded), for the job calls.
  const QNEntryPoints& table() const { return *table_; }

 private:
  void ShowLoadError(HMODULE own_module, UINT format_id, const char* file) const;
  // Keeps QNMSGS's server thread and its stop entry (none when its table is refused).
  void BindNotificationServer();

  HMODULE qnmsgs_ = nullptr;
  HANDLE qnmsgs_thread_ = nullptr;
  int32_t(WINAPI* qnmsgs_exit_)(HANDLE thread) = nullptr;
  HMODULE qnapi_ = nullptr;
  std::unique_ptr<QNEntryPoints> table_;
  QnapiTableAccess library_{*table_};
  AgentLinkHandles handles_{library_};
};

}  // namespace zp
