// QNMSGS.dll, the notification server: loading it starts the server thread of
// QNManagerInterface (notification_server.h), through which the agent asks this computer's
// user about a printer whose model does not match its driver (model_notify.cpp).
//
// Exports: QN_MsgServerInitialize, QN_MsgServerExit, QN_MsgServerGetEntryPoints. Whoever
// loads the library stops the server with QN_MsgServerExit before unloading it; the
// library stays loaded while its thread runs. DllMain only starts the thread (a load whose
// thread cannot start fails) and, at an unload, closes the handle of the thread that has
// already ended; at process end it does nothing.
#include <windows.h>

#include <cstdint>

#include "apps/qnmsgs/win32/notification_server.h"
#include "contracts/win32/qnmsgs_entry_points.h"

namespace {

// How long QN_MsgServerExit waits for the server thread; a thread still ending its calls
// afterwards keeps the library loaded until it has ended.
constexpr DWORD kExitWaitMs = 5000;
constexpr int32_t kTableTooNew = -1150;   // ERROR_OLD_WIN_VERSION
constexpr int32_t kTableTooSmall = -122;  // ERROR_INSUFFICIENT_BUFFER
constexpr uint32_t kVersionAndSizeBytes = 8;

}  // namespace

extern "C" {

int32_t WINAPI QN_MsgServerInitialize(HANDLE* thread) {
  return zp::qnmsgs::StartServer(thread);
}

int32_t WINAPI QN_MsgServerExit(HANDLE thread) {
  zp::qnmsgs::StopServer(thread, kExitWaitMs);
  return 0;
}

int32_t WINAPI QN_MsgServerGetEntryPoints(uint32_t version, uint32_t size,
                                          QNMsgServerEntryPoints* table) {
  if (!table) return -ERROR_INVALID_PARAMETER;
  // The size and version words go into any table that holds them, before the checks.
  if (size >= kVersionAndSizeBytes) {
    table->size = zp::kMsgServerEntryPointsSize;
    table->version = zp::kMsgServerEntryPointsVersion;
  }
  if (version > zp::kMsgServerEntryPointsVersion) return kTableTooNew;
  if (size < zp::kMsgServerEntryPointsSize) return kTableTooSmall;
  table->initialize = &QN_MsgServerInitialize;
  table->exit = &QN_MsgServerExit;
  return 0;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    zp::qnmsgs::SetServerModule(module);
    HANDLE thread = nullptr;
    return zp::qnmsgs::StartServer(&thread) == 0;
  }
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) zp::qnmsgs::ForgetServer();
  return TRUE;
}

}  // extern "C"
