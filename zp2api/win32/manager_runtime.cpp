/*
 * Adapts the portable manager engine to Win32. Small adapters forward port, plug-in and string
 * queries to the library's exports, the registry and its string table. ManagerRuntime wires them,
 * with the spooler, atom tables, clock, notifier and agent link, into a job tracker and an engine.
 * Start loads the agent link before starting the engine and undoes both on failure. Stop stops the
 * engine, closes the printer list, unloads the link and then closes status windows with bounded
 * sends.
 */
#include "zp2api/win32/manager_runtime.h"

#include <cstring>
#include <vector>

#include "base/win32/os_info.h"
#include "zp2api/portable/polling_interval.h"
#include "zp2api/win32/select_port_setting.h"
#include "zp2api/win32/zx_exports.h"

namespace zp {
namespace {

constexpr char kPrinterListTitle[] = "Zerapath Vistrel";
constexpr char kStatusMessageClass[] = "Zerapath_QNstsmsg_Class";
constexpr int kStatusMessageRounds = 3;
constexpr size_t kPortNameSize = 32;
constexpr int kPaperNameSize = 64;

// Sends message to window, waiting at most kCloseMessageWaitMs and not at all for a window
// whose thread is hung.
void SendBounded(HWND window, UINT message) {
  // The answer is ignored; only the bounded wait matters, so one unresponsive window delays the
  // stop by at most kCloseMessageWaitMs.
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(window, message, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, kCloseMessageWaitMs,
                      &answer);
}

// Collects each top-level window whose class name matches exactly; returning TRUE keeps the
// enumeration going over all windows.
BOOL CALLBACK CollectStatusMessageWindow(HWND window, LPARAM found) {
  char name[64] = {};
  if (GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, kStatusMessageClass) == 0)
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

std::vector<HWND> StatusMessageWindows() {
  std::vector<HWND> found;
  EnumWindows(CollectStatusMessageWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  // On failure the computer name is passed on as empty.
  return GetComputerNameA(name, &size) ? std::string(name) : std::string();
}

}  // namespace

std::optional<std::string> RegistryPortSettings::SelectPortSetting(const std::string& printer) {
  return ReadSelectPortSetting(printer.c_str());
}

std::string RegistryPortSettings::CurrentPortName(const std::string& printer) {
  char port[kPortNameSize] = {};
  DWORD needed = 0;
  // Any nonzero result yields an empty name; strnlen limits the name to 32 characters even without
  // a terminator.
  if (ZX_GetPortName(printer.c_str(), port, sizeof port, &needed) != 0) return {};
  return std::string(port, strnlen(port, sizeof port));
}

int ExportPluginQueries::PropertySupport(const std::string& printer, uint32_t id) {
  return ZX_PropertySupport(printer.c_str(), id);
}

std::string ExportPluginQueries::PaperName(const std::string& printer, uint32_t code) {
  char name[kPaperNameSize] = {};
  // The lookup's result is ignored; if it writes nothing, the zeroed buffer gives an empty name.
  ZX_FindPaperSize(printer.c_str(), code, name, sizeof name);
  return std::string(name, strnlen(name, sizeof name));
}

int ExportPluginQueries::KindMailBox(const std::string& printer, int memory_mb) {
  return ZX_KindMailBox(printer.c_str(), memory_mb);
}

std::optional<std::string> ModuleStrings::Load(uint32_t id) {
  char text[512] = {};
  // LoadStringA returns the copied length without the terminator, truncating at 511 characters; a
  // zero length gives nullopt.
  int length = LoadStringA(module_, id, text, sizeof text);
  if (length <= 0) return std::nullopt;
  return std::string(text, static_cast<size_t>(length));
}

ManagerRuntime::ManagerRuntime(HMODULE own_module, HWND manager_window)
    : own_module_(own_module), window_(manager_window), strings_(own_module), session_(own_module) {
  // The system kind is read once and used for the job-end programs, the monitor and its polling
  // interval.
  const int system_kind = GetOSType();
  programs_ = std::make_unique<JobEndPrograms>(&session_, &strings_, ComputerName(),
                                               ProcessUserName(), system_kind);
  // programs_ must exist before jobs_ takes its pointer, and jobs_ before the monitor holds
  // jobs_.get(). The members are declared in that order, so destruction runs engine, tracker,
  // programs.
  jobs_ = std::make_unique<JobTracker>(JobTrackingServices{
      &job_spooler_, &job_agent_, &job_atoms_, programs_.get(), &notifier_, &ports_, &clock_,
      reinterpret_cast<WindowId>(manager_window), &LocalFromUtc});
  MonitorServices monitor{&link_.access(),
                          &notifier_,
                          &ports_,
                          &spooler_,
                          &plugin_,
                          &strings_,
                          &clock_,
                          jobs_.get(),
                          reinterpret_cast<WindowId>(manager_window),
                          system_kind,
                          PollingIntervalMs(ReadComputerInfo(system_kind))};
  EngineServices services{monitor,  &spooler_,      &drivers_,  &atoms_,
                          &records_, ComputerName(), &job_atoms_};
  engine_ = std::make_unique<ManagerEngine>(services);
}

ManagerRuntime::~ManagerRuntime() = default;

int ManagerRuntime::Start() {
  // The engine is started only when the load returned 0. Only a negative result undoes both steps,
  // so engine_->Stop() also runs on an engine that never started.
  int result = link_.Load(own_module_);
  if (result == 0) result = engine_->Start();
  if (result < 0) {
    engine_->Stop();
    link_.Unload();
  }
  return result;
}

void ManagerRuntime::Stop() {
  engine_->Stop();
  // The list window is found by its title, and its close is sent before the link is unloaded.
  if (HWND list = FindWindowA(nullptr, kPrinterListTitle)) SendBounded(list, WM_CLOSE);
  link_.Unload();
  // A status message window closes on ZXN_CLOSE; one that does not is passed over after a
  // few rounds, so the stop always ends.
  for (int round = 0; round < kStatusMessageRounds; ++round) {
    // Each round enumerates again, so closed windows drop out; any window still open after three
    // rounds is left.
    std::vector<HWND> windows = StatusMessageWindows();
    if (windows.empty()) break;
    for (HWND window : windows) SendBounded(window, ZXN_CLOSE);
  }
}

}  // namespace zp
