// QNapi.dll's exports: the printer and port handle functions over the library's one
// AgentAccess, the entry-point table, and the explicit shutdown. The process state is
// made on first use; the entry point only keeps the module handle.
#include "qnapi/win32/qnapi_exports.h"

#include <windows.h>

#include <mutex>
#include <new>

#include "base/portable/text_routines.h"
#include "base/win32/os_info.h"
#include "qnapi/portable/agent_access.h"
#include "qnapi/win32/discovery_alerts.h"
#include "qnapi/win32/printer_resolution.h"
#include "qnapi/win32/transport_link.h"
#include "transport/win32/transport_sockets.h"

namespace zp {
namespace {

HMODULE g_module = nullptr;

// The user name the agent is told; the computer name when it cannot be read.
void ReadUserName(char* name, DWORD size) {
  if (!GetUserNameA(name, &size)) CopyTextCut(name, 21, OwnComputerName());
}

struct LibraryState {
  TransportLink link;
  AgentAccess access;
  explicit LibraryState(const char* user) : access(link, OwnComputerName(), user) {
    link.Attach(&access.connections());
  }
};

std::mutex g_state_lock;
LibraryState* g_state = nullptr;

// Takes one more reference on this library that nothing gives back, so that a caller's
// FreeLibrary cannot unload it while one of its threads still runs.
void KeepLibraryLoaded() {
  static std::once_flag kept;
  std::call_once(kept, [] {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(g_module, path, sizeof(path));
    if (length > 0 && length < sizeof(path)) LoadLibraryA(path);
  });
}

AgentAccess* Access() {
  std::lock_guard<std::mutex> hold(g_state_lock);
  if (!g_state) {
    char user[21] = {};
    ReadUserName(user, sizeof(user));
    g_state = new (std::nothrow) LibraryState(user);
  }
  return g_state ? &g_state->access : nullptr;
}

// Runs call on a live handle of kinds: -6 otherwise.
template <class Call>
int32_t OnHandle(QNHandle handle, uint32_t kinds, Call&& call) {
  AgentAccess* access = Access();
  if (!access) return -ERROR_OUTOFMEMORY;
  return access->With(handle, kinds, call);
}

}  // namespace
}  // namespace zp

using zp::QNHandle;
using zp::kAnyHandleKind;
using zp::kPortHandleKind;
using zp::kPrinterHandleKind;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) zp::g_module = instance;
  return TRUE;
}

int32_t WINAPI QN_GetEntryPointsEx(uint32_t version, uint32_t size, QNEntryPoints* table) {
  if (!table || size < 2 * sizeof(uint32_t)) return -ERROR_INSUFFICIENT_BUFFER;
  table->size = sizeof(QNEntryPoints);
  table->version = zp::kEntryPointsVersion;
  if (version != zp::kEntryPointsVersion) return -1150;
  if (size < sizeof(QNEntryPoints)) return -ERROR_INSUFFICIENT_BUFFER;
  table->open_printer = &QN_OpenPrinter;
  table->open_printer2 = &QN_OpenPrinter2;
  table->close_printer = &QN_ClosePrinter;
  table->open_port = &QN_OpenPort;
  table->close_port = &QN_ClosePort;
  table->get_printer_info = &QN_GetPrinterInfo;
  table->get_port_info = &QN_GetPortInfo;
  table->get_printer_data = &QN_GetPrinterData;
  table->set_printer_data = &QN_SetPrinterData;
  table->set_notification_callback = &QN_SetNotificationCallBack;
  table->enum_jobs = &QN_EnumJobs;
  table->enum_jobs_async = &QN_EnumJobsA;
  table->set_job = &QN_SetJob;
  table->set_job_async = &QN_SetJobA;
  table->get_job = &QN_GetJob;
  table->get_job_async = &QN_GetJobA;
  table->discover_device = &QN_DiscoverDevice;
  table->set_printer = &QN_SetPrinter;
  table->get_printer = &QN_GetPrinter;
  return 0;
}

int32_t WINAPI QN_OpenPrinter(const char* name, QNHandle* handle) {
  zp::AgentAccess* access = zp::Access();
  if (!access) return -ERROR_OUTOFMEMORY;
  return zp::OpenSpoolerPrinter(*access, name, handle);
}

int32_t WINAPI QN_OpenPrinter2(uint32_t index, PRINTER_INFO_2A* info, QNHandle* handle) {
  zp::AgentAccess* access = zp::Access();
  if (!access) return -ERROR_OUTOFMEMORY;
  if (!info) return -ERROR_INVALID_PARAMETER;
  const zp::OpenRequest request{info->pPrinterName, info->pServerName, info->pShareName,
                                info->pPortName};
  return access->OpenPrinter2(index, request, handle);
}

int32_t WINAPI QN_ClosePrinter(QNHandle handle) {
  zp::AgentAccess* access = zp::Access();
  return access ? access->ClosePrinter(handle) : -6;
}

int32_t WINAPI QN_OpenPort(const uint8_t* address_pair, uintptr_t, const char* kind,
                           QNHandle* handle) {
  zp::AgentAccess* access = zp::Access();
  if (!access) return -ERROR_OUTOFMEMORY;
  return access->OpenPort(address_pair, kind, handle);
}

int32_t WINAPI QN_ClosePort(QNHandle handle) {
  zp::AgentAccess* access = zp::Access();
  return access ? access->ClosePort(handle) : -6;
}

int32_t WINAPI QN_GetPrinterInfo(QNHandle handle, void* buffer) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) { return h->GetInfo(buffer); });
}

int32_t WINAPI QN_GetPortInfo(QNHandle handle, void* buffer) {
  return zp::OnHandle(handle, kPortHandleKind, [&](zp::PrinterHandle* h) -> int32_t {
    if (!buffer) return -ERROR_INVALID_PARAMETER;
    static_cast<zp::PortHandle*>(h)->GetPortInfo(buffer);
    return 0;
  });
}

int32_t WINAPI QN_GetPrinterData(QNHandle handle, const char* text, uint32_t list_count,
                                 const zp::PropertyList* lists, zp::QNDataCompletion completion,
                                 void* context) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->ReadPrinterData(text, list_count, lists, completion, context);
  });
}

int32_t WINAPI QN_SetPrinterData(QNHandle handle, const char* text, uint32_t list_count,
                                 const zp::PropertyList* lists, zp::QNDataCompletion completion,
                                 void* context) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->WritePrinterData(text, list_count, lists, completion, context);
  });
}

int32_t WINAPI QN_SetNotificationCallBack(QNHandle handle, const char* text, uint32_t flags,
                                          uint32_t timeout_ms,
                                          zp::QNNotificationCallback callback, void* context) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->SetNotificationCallBack(text, flags, timeout_ms, callback, context);
  });
}

int32_t WINAPI QN_EnumJobs(QNHandle handle, const char* text, uint32_t first, uint32_t number,
                           uint32_t level, void* buffer, uint32_t size, uint32_t* needed,
                           uint32_t* returned) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->ListJobs(text, first, number, level, buffer, size, needed, returned);
  });
}

int32_t WINAPI QN_EnumJobsA(QNHandle handle, const char* text, uint32_t first, uint32_t number,
                            uint32_t level, zp::QNEnumJobsCompletion completion, void* context) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->ListJobsAsync(text, first, number, level, completion, context);
  });
}

int32_t WINAPI QN_SetJob(QNHandle handle, const char* text, uint32_t job, uint32_t level,
                         const void* data, uint32_t command) {
  return zp::OnHandle(handle, kAnyHandleKind,
                      [&](zp::PrinterHandle* h) { return h->ControlJob(text, job, level, data, command); });
}

int32_t WINAPI QN_SetJobA(QNHandle handle, const char* text, uint32_t job, uint32_t level,
                          const void* data, uint32_t command, zp::QNSetJobCompletion completion,
                          void* context) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->ControlJobAsync(text, job, level, data, command, completion, context);
  });
}

int32_t WINAPI QN_GetJob(QNHandle handle, const char* text, uint32_t job, uint32_t level,
                         void* buffer, uint32_t size, uint32_t* needed) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->ReadJob(text, job, level, buffer, size, needed);
  });
}

int32_t WINAPI QN_GetJobA(QNHandle handle, const char* text, uint32_t job, uint32_t level,
                          zp::QNGetJobCompletion completion, void* context) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->ReadJobAsync(text, job, level, completion, context);
  });
}

int32_t WINAPI QN_SetPrinter(QNHandle handle, uint32_t level, uintptr_t, uint32_t command,
                             zp::QNSetPrinterCompletion completion, void* context) {
  return zp::OnHandle(handle, kAnyHandleKind, [&](zp::PrinterHandle* h) {
    return h->ControlPrinter(level, command, completion, context);
  });
}

int32_t WINAPI QN_GetPrinter(QNHandle handle, uint32_t level,
                             zp::QNGetPrinterCompletion completion, void* context) {
  return zp::OnHandle(handle, kAnyHandleKind,
                      [&](zp::PrinterHandle* h) { return h->ReadPrinter(level, completion, context); });
}

int32_t WINAPI QN_DiscoverDevice(uint32_t flags, void* context, QNDiscoveryCallback callback,
                                 uintptr_t) {
  return zp::DiscoverDevices(static_cast<uint8_t>(flags), context, callback);
}

int32_t WINAPI QN_MibOpenAlert(QNAlertCallback callback, void* context, int32_t* handle) {
  return zp::OpenAlertStream(callback, context, handle);
}

int32_t WINAPI QN_MibCloseAlert(int32_t handle) { return zp::CloseAlertStream(handle); }

int32_t WINAPI QN_Shutdown() {
  // Made from a callback, on a thread the shutdown waits for or would free under itself.
  if (PT_IsDispatcherThread() || zp::OnAlertOrDiscoveryThread()) return -ERROR_POSSIBLE_DEADLOCK;
  zp::ShutdownAlertStream();
  zp::LibraryState* state;
  {
    std::lock_guard<std::mutex> hold(zp::g_state_lock);
    state = zp::g_state;
  }
  // The state stays the library's until the transport has stopped: a call racing the
  // shutdown (a discovery callback's open) is refused by it, instead of starting the
  // library afresh under the shutdown.
  if (state) state->access.Shutdown();
  zp::WaitForDiscoveryThreads();
  const bool ended = PT_ShutdownTransport() != 0;
  {
    std::lock_guard<std::mutex> hold(zp::g_state_lock);
    state = zp::g_state;
    zp::g_state = nullptr;
  }
  if (!ended) {
    // The dispatcher thread still runs a callback of the caller's; when it returns, it goes
    // on in this library's code and in the state it was called through (the link and the
    // connections). No later call finds that state (the next one starts the library
    // afresh), but it is not deleted and the library is kept loaded: both stay for the
    // process's life.
    zp::KeepLibraryLoaded();
    return -ERROR_TIMEOUT;
  }
  delete state;
  return 0;
}

}  // extern "C"
