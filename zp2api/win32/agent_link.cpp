/*
 * Connects the manager engine to the agent access library QNapi and the notification server
 * QNMSGS, both loaded at run time from this library's folder. QnapiTableAccess turns each monitor
 * call into a call through QNapi's entry-point table, converting handles and printer data; an
 * entry that is absent gives -6. The two WINAPI trampolines take QNapi's callbacks and pass them
 * to the PrinterMonitor given as context. AgentLink::Load loads QNMSGS first, where a failure is
 * ignored, then QNapi, whose failures are shown in a message box and undone; Unload tears down in
 * the reverse order.
 */
#include "zp2api/win32/agent_link.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/win32/library_folder.h"
#include "contracts/win32/qnapi_entry_points.h"
#include "contracts/win32/qnmsgs_entry_points.h"
#include "zp2api/portable/printer_monitor.h"

// The spooler header renames these; here they are the monitor interface's names.
#undef OpenPrinter
#undef GetPrinterData

namespace zp {
namespace {

// Texts of the library's string table.
constexpr UINT kCaptionString = 1;             // "Zerapath Manager"
constexpr UINT kNotificationServerString = 4;  // "QNMSGS.dll"
constexpr UINT kAgentAccessString = 5;         // "QNapi.dll"
constexpr UINT kCannotLoadString = 6;          // "%s cannot be loaded ..."
constexpr UINT kNotGenuineString = 7;          // "%s is not the right version ..."
constexpr char kDefaultCaption[] = "Zerapath Manager";
// One connection of the agent access library serves the manager engine.
constexpr uint32_t kManagerConnection = 1;

// Both types carry the same pointer value; the cast changes only its type.
QNHandle AsHandle(AgentHandle handle) { return reinterpret_cast<QNHandle>(handle); }

// The context is the monitor passed to SetNotification, so each notification reaches the monitor
// that subscribed with that handle.
void WINAPI OnNotification(void* context, QNHandle handle, const char* text, uint32_t bits,
                           uint32_t param, uint32_t result, uint32_t list_count,
                           const PropertyList* lists) {
  static_cast<PrinterMonitor*>(context)->OnNotification(reinterpret_cast<AgentHandle>(handle),
                                                        text, bits, param, result, list_count,
                                                        lists);
}

// The reply's text argument is not passed on.
void WINAPI OnPropertyReply(void* context, QNHandle handle, int32_t status, const char*,
                            uint32_t list_count, const PropertyList* lists) {
  static_cast<PrinterMonitor*>(context)->OnPropertyReply(reinterpret_cast<AgentHandle>(handle),
                                                         status, list_count, lists);
}

// LoadStringA returns the number of characters copied; a missing id gives 0 and so an empty
// string, which callers treat as absent. Texts longer than 511 characters are cut.
std::string LoadText(HMODULE module, UINT id) {
  char text[512] = {};
  int length = LoadStringA(module, id, text, sizeof text);
  return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

}  // namespace

int QnapiTableAccess::OpenPrinter(const SpoolerPrinter& printer, AgentHandle* handle) {
  // The table is zero-filled whenever QNapi is not loaded, so every forwarder returns -6 then.
  if (table_.open_printer2 == nullptr) return -6;
  // Local copies, because PRINTER_INFO_2A takes non-const pointers; they must live until
  // open_printer2 returns. An empty server or share is passed as null.
  std::string name = printer.name, server = printer.server, share = printer.share,
              port = printer.port, driver = printer.driver, display = printer.display;
  PRINTER_INFO_2A info{};
  info.pPrinterName = name.data();
  info.pServerName = server.empty() ? nullptr : server.data();
  info.pShareName = share.empty() ? nullptr : share.data();
  info.pPortName = port.data();
  info.pDriverName = driver.data();
  info.pComment = display.data();
  info.Attributes = printer.attributes;
  info.Status = printer.status;
  info.cJobs = printer.job_count;
  QNHandle opened = nullptr;
  // The caller's handle is written whatever the result, with null if the call stored nothing.
  int result = table_.open_printer2(kManagerConnection, &info, &opened);
  *handle = reinterpret_cast<AgentHandle>(opened);
  return result;
}

int QnapiTableAccess::SetNotification(AgentHandle handle, uint32_t events, uint32_t timeout_ms,
                                      PrinterMonitor* monitor) {
  if (table_.set_notification_callback == nullptr) return -6;
  // A null monitor registers no callback.
  return table_.set_notification_callback(AsHandle(handle), nullptr, events, timeout_ms,
                                          monitor != nullptr ? &OnNotification : nullptr, monitor);
}

int QnapiTableAccess::GetPrinterInfo(AgentHandle handle, std::string* device_ports) {
  if (table_.get_printer_info == nullptr) return -6;
  // The block is zeroed so that the ports read empty if the call writes nothing; strnlen keeps the
  // read inside the ports field even without a terminator.
  uint8_t info[kPrinterInfoSize] = {};
  int result = table_.get_printer_info(AsHandle(handle), info);
  const char* ports = reinterpret_cast<const char*>(info + kPrinterInfoPortsOffset);
  device_ports->assign(ports, strnlen(ports, kPrinterInfoPortsSize));
  return result;
}

int QnapiTableAccess::ClosePrinter(AgentHandle handle) {
  if (table_.close_printer == nullptr) return -6;
  return table_.close_printer(AsHandle(handle));
}

int QnapiTableAccess::GetPrinterData(AgentHandle handle, const std::string& port,
                                     const std::vector<uint32_t>& ids, PrinterMonitor* monitor) {
  if (table_.get_printer_data == nullptr) return -6;
  std::vector<PropertyList> lists;
  // One property list per requested id, without a buffer of its own; the reply comes back through
  // OnPropertyReply with the monitor as context.
  for (uint32_t id : ids) lists.push_back(PropertyList{id, 16, 0, nullptr});
  return table_.get_printer_data(AsHandle(handle), port.c_str(),
                                 static_cast<uint32_t>(lists.size()), lists.data(),
                                 &OnPropertyReply, monitor);
}

// The table must exist before library_ and handles_ are built, since they bind to *table_; the
// members' declaration order guarantees it.
AgentLink::AgentLink() : table_(std::make_unique<QNEntryPoints>()) {}

AgentLink::~AgentLink() { Unload(); }

int AgentLink::Load(HMODULE own_module) {
  const std::string folder = LibraryFolder(own_module);
  // QNMSGS is loaded only once, and a missing name, folder or file is not reported; the QNapi
  // steps run regardless.
  if (qnmsgs_ == nullptr) {
    std::string file = LoadText(own_module, kNotificationServerString);
    if (!file.empty() && !folder.empty()) qnmsgs_ = LoadLibraryA((folder + file).c_str());
    if (qnmsgs_ != nullptr) BindNotificationServer();
  }
  // A second Load while QNapi is loaded returns 0 and changes nothing.
  if (qnapi_ != nullptr) return 0;
  std::string file = LoadText(own_module, kAgentAccessString);
  // A missing string table entry gives the negated last error, or -1168 (ERROR_NOT_FOUND) when
  // none was set.
  if (file.empty()) return -static_cast<int>(GetLastError() != 0 ? GetLastError() : ERROR_NOT_FOUND);
  if (folder.empty()) return -ERROR_PATH_NOT_FOUND;
  qnapi_ = LoadLibraryA((folder + file).c_str());
  if (qnapi_ == nullptr) {
    // The error is captured before the message box, whose calls can change the last error.
    int result = -static_cast<int>(GetLastError());
    ShowLoadError(own_module, kCannotLoadString, file.c_str());
    return result;
  }
  auto get_entry_points = reinterpret_cast<QN_GetEntryPointsExFn>(
      reinterpret_cast<void*>(GetProcAddress(qnapi_, kGetEntryPointsExport)));
  // The table's size is passed along with the version; a missing export gives the negated error
  // from GetProcAddress.
  int result = get_entry_points == nullptr
                   ? -static_cast<int>(GetLastError())
                   : get_entry_points(kEntryPointsVersion, sizeof(QNEntryPoints), table_.get());
  // On any failure QNapi is freed and the table zeroed again, so loaded() is false and the
  // forwarders return -6.
  if (result != 0) {
    ShowLoadError(own_module, kNotGenuineString, file.c_str());
    FreeLibrary(qnapi_);
    qnapi_ = nullptr;
    *table_ = QNEntryPoints{};
  }
  return result;
}

void AgentLink::Unload() {
  if (qnapi_ != nullptr) {
    // Handles are closed while the table still holds close_printer, and before QNapi shuts down.
    handles_.CloseAll();
    auto shutdown = reinterpret_cast<QN_ShutdownFn>(
        reinterpret_cast<void*>(GetProcAddress(qnapi_, kShutdownExport)));
    if (shutdown != nullptr) shutdown();
    *table_ = QNEntryPoints{};
    FreeLibrary(qnapi_);
    qnapi_ = nullptr;
  }
  if (qnmsgs_ != nullptr) {
    // Its server thread keeps the library loaded until it is stopped.
    if (qnmsgs_exit_ != nullptr) qnmsgs_exit_(qnmsgs_thread_);
    // Cleared with the module, so a later Load binds the server again.
    qnmsgs_exit_ = nullptr;
    qnmsgs_thread_ = nullptr;
    FreeLibrary(qnmsgs_);
    qnmsgs_ = nullptr;
  }
}

void AgentLink::BindNotificationServer() {
  auto get_entry_points = reinterpret_cast<QN_MsgServerGetEntryPointsFn>(
      reinterpret_cast<void*>(GetProcAddress(qnmsgs_, kMsgServerGetEntryPointsExport)));
  QNMsgServerEntryPoints table = {};
  // initialize runs only for an accepted table, and qnmsgs_exit_ is set only when it succeeds, so
  // Unload stops only a server that started.
  if (get_entry_points == nullptr ||
      get_entry_points(kMsgServerEntryPointsVersion, sizeof table, &table) != 0)
    return;
  // The thread its loading started (Initialize starts none while it runs).
  if (table.initialize(&qnmsgs_thread_) == 0) qnmsgs_exit_ = table.exit;
}

// Shows nothing when the format text is missing; without a caption text the default caption is
// used.
void AgentLink::ShowLoadError(HMODULE own_module, UINT format_id, const char* file) const {
  std::string format = LoadText(own_module, format_id);
  if (format.empty()) return;
  std::string caption = LoadText(own_module, kCaptionString);
  if (caption.empty()) caption = kDefaultCaption;
  char text[1024];
  // The format text is used as a printf format with the file name as its one argument; the result
  // is cut to 1023 characters.
  std::snprintf(text, sizeof text, format.c_str(), file);
  MessageBoxA(nullptr, text, caption.c_str(), MB_ICONERROR);
}

}  // namespace zp
