// The manager engine as it runs inside the manager program: the portable engine over its
// Win32 services (the spooler seam, local atoms, the drivers' settings, posting to windows,
// the system clock, the agent link, the shared records, the user's port choice, the
// printer plug-ins and the library's string table), started and stopped by
// ZX_RelayMessage on the manager window's thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "zp2api/portable/manager_engine.h"
#include "zp2api/win32/agent_link.h"
#include "zp2api/win32/engine_records.h"
#include "zp2api/win32/job_tracking_win32.h"
#include "zp2api/win32/win32_engine_host.h"
#include "zp2api/win32/win32_spooler_access.h"

namespace zp {

// The user's port choice through the registry and ZX_GetPortName.
class RegistryPortSettings : public PortSettings {
 public:
  std::optional<std::string> SelectPortSetting(const std::string& printer) override;
  std::string CurrentPortName(const std::string& printer) override;
};

// The printer plug-in queries through the library's own plug-in exports.
class ExportPluginQueries : public PrinterPluginQueries {
 public:
  int PropertySupport(const std::string& printer, uint32_t id) override;
  std::string PaperName(const std::string& printer, uint32_t code) override;
  int KindMailBox(const std::string& printer, int memory_mb) override;
};

class ModuleStrings : public LibraryStrings {
 public:
  explicit ModuleStrings(HMODULE module) : module_(module) {}
  std::optional<std::string> Load(uint32_t id) override;

 private:
  HMODULE module_;
};

class ManagerRuntime {
 public:
  ManagerRuntime(HMODULE own_module, HWND manager_window);
  ~ManagerRuntime();
  ManagerRuntime(const ManagerRuntime&) = delete;
  ManagerRuntime& operator=(const ManagerRuntime&) = delete;

  // Loads the agent link and starts the engine: 0 or a negative error code (everything is
  // then given back).
  int Start();
  // Ends every monitor (ZXN_CLOSE to its windows), closes the printer list window, unloads
  // the agent link and closes the status message windows. Every message sent to another
  // window is bounded (a window that does not answer is passed over).
  void Stop();

  ManagerEngine& engine() { return *engine_; }

 private:
  HMODULE own_module_;
  HWND window_;
  Win32SpoolerAccess spooler_;
  LocalAtomTable atoms_;
  RegistryDriverSettings drivers_;
  PostingWindowNotifier notifier_;
  SystemClock clock_;
  AgentLink link_;
  ZMapRecordPublisher records_;
  RegistryPortSettings ports_;
  ExportPluginQueries plugin_;
  ModuleStrings strings_;
  SpoolerJobReader job_spooler_;
  QnapiJobAgent job_agent_{link_.table()};
  GlobalJobAtoms job_atoms_;
  DesktopUserSession session_;
  std::unique_ptr<JobEndPrograms> programs_;
  std::unique_ptr<JobTracker> jobs_;
  std::unique_ptr<ManagerEngine> engine_;
};

// How long the manager waits for another program's window to take a close message.
inline constexpr UINT kCloseMessageWaitMs = 2000;

}  // namespace zp
