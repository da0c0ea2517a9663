// The notification server's entry-point table as its loader binds it: QNMSGS.dll starts its
// server when it is loaded; the loader stops it with QN_MsgServerExit before it unloads the
// library (the library keeps itself loaded while its server thread runs, so an unload
// without it leaves the server running until the process ends). Shared by QNMSGS.dll and
// the client API library, which loads it inside the manager process.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {

// Starts the server thread unless one runs; *thread receives its handle. 0, or -(error).
using QN_MsgServerInitializeFn = int32_t(WINAPI*)(HANDLE* thread);
// Stops the server thread `thread` (the handle Initialize gave) and forgets it; 0.
using QN_MsgServerExitFn = int32_t(WINAPI*)(HANDLE thread);

struct QNMsgServerEntryPoints {
  uint32_t size;
  uint32_t version;
  QN_MsgServerInitializeFn initialize;
  QN_MsgServerExitFn exit;
};

// Writes the table's size and version words (a table of at least 8 bytes), then checks the
// caller's: version above 0x200: -1150; size below the table's: -122; else fills it, 0.
using QN_MsgServerGetEntryPointsFn = int32_t(WINAPI*)(uint32_t version, uint32_t size,
                                                      QNMsgServerEntryPoints* table);

}  // extern "C"

namespace zp {

inline constexpr char kMsgServerGetEntryPointsExport[] = "QN_MsgServerGetEntryPoints";
inline constexpr uint32_t kMsgServerEntryPointsVersion = 0x200;
inline constexpr uint32_t kMsgServerEntryPointsSize = sizeof(QNMsgServerEntryPoints);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QNMsgServerEntryPoints) == 16, "the 32-bit table is 16 bytes");
#endif

}  // namespace zp
