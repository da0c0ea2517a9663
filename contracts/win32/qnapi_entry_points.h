// The agent access library's entry-point table as its callers bind it: QN_GetEntryPointsEx
// fills it, QN_Shutdown ends the library's work before it is unloaded. Shared by QNapi.dll,
// which fills the table, and the client API library, which loads QNapi at run time.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <cstdint>

#include "contracts/portable/qnapi_abi.h"

extern "C" {

// Device discovery: (count, context, 0, count again, records).
using QNDiscoveryCallback = void(WINAPI*)(uint32_t count, void* context, uint32_t zero,
                                          uint32_t count_again, const void* records);

// A fixed-layout table of stdcall function pointers that QN_GetEntryPointsEx fills for a caller
// naming its version and the table's size; the member order is the binary contract, pinned on
// 32-bit Windows by the static_assert below.
struct QNEntryPoints {
  // Two leading words, 8 bytes in all, come before the 19 pointer slots.
  uint32_t size;
  uint32_t version;
  // Both open forms hand their handle back through the last argument; open_printer2 names the
  // printer by an index and a PRINTER_INFO_2A record instead of a name.
  int32_t(WINAPI* open_printer)(const char* name, zp::QNHandle* handle);
  int32_t(WINAPI* open_printer2)(uint32_t index, PRINTER_INFO_2A* info, zp::QNHandle* handle);
  int32_t(WINAPI* close_printer)(zp::QNHandle handle);
  // The port is given by the bytes at address_pair and a kind text; the uintptr_t in the second
  // position is named ignored.
  int32_t(WINAPI* open_port)(const uint8_t* address_pair, uintptr_t ignored, const char* kind,
                             zp::QNHandle* handle);
  int32_t(WINAPI* close_port)(zp::QNHandle handle);
  int32_t(WINAPI* get_printer_info)(zp::QNHandle handle, void* buffer);
  int32_t(WINAPI* get_port_info)(zp::QNHandle handle, void* buffer);
  // The data calls take list_count property lists and carry a completion together with the context
  // pointer that goes along with it.
  int32_t(WINAPI* get_printer_data)(zp::QNHandle handle, const char* text, uint32_t list_count,
                                    const zp::PropertyList* lists,
                                    zp::QNDataCompletion completion, void* context);
  int32_t(WINAPI* set_printer_data)(zp::QNHandle handle, const char* text, uint32_t list_count,
                                    const zp::PropertyList* lists,
                                    zp::QNDataCompletion completion, void* context);
  int32_t(WINAPI* set_notification_callback)(zp::QNHandle handle, const char* text,
                                             uint32_t flags, uint32_t timeout_ms,
                                             zp::QNNotificationCallback callback, void* context);
  // The blocking forms take a caller's buffer and its size and report through needed and returned;
  // each _async twin drops those and takes a completion and context instead.
  int32_t(WINAPI* enum_jobs)(zp::QNHandle handle, const char* text, uint32_t first,
                             uint32_t number, uint32_t level, void* buffer, uint32_t size,
                             uint32_t* needed, uint32_t* returned);
  int32_t(WINAPI* enum_jobs_async)(zp::QNHandle handle, const char* text, uint32_t first,
                                   uint32_t number, uint32_t level,
                                   zp::QNEnumJobsCompletion completion, void* context);
  int32_t(WINAPI* set_job)(zp::QNHandle handle, const char* text, uint32_t job, uint32_t level,
                           const void* data, uint32_t command);
  int32_t(WINAPI* set_job_async)(zp::QNHandle handle, const char* text, uint32_t job,
                                 uint32_t level, const void* data, uint32_t command,
                                 zp::QNSetJobCompletion completion, void* context);
  int32_t(WINAPI* get_job)(zp::QNHandle handle, const char* text, uint32_t job, uint32_t level,
                           void* buffer, uint32_t size, uint32_t* needed);
  int32_t(WINAPI* get_job_async)(zp::QNHandle handle, const char* text, uint32_t job,
                                 uint32_t level, zp::QNGetJobCompletion completion,
                                 void* context);
  // Discovery takes flags, a context and a QNDiscoveryCallback, whose argument order is given by
  // the alias above.
  int32_t(WINAPI* discover_device)(uint32_t flags, void* context, QNDiscoveryCallback callback,
                                   uintptr_t ignored);
  int32_t(WINAPI* set_printer)(zp::QNHandle handle, uint32_t level, uintptr_t ignored,
                               uint32_t command, zp::QNSetPrinterCompletion completion,
                               void* context);
  int32_t(WINAPI* get_printer)(zp::QNHandle handle, uint32_t level,
                               zp::QNGetPrinterCompletion completion, void* context);
};
#if UINTPTR_MAX == 0xFFFFFFFFu
// 8 bytes of words plus 19 four-byte pointers make 8 + 76 = 84; any change to the member list
// fails the build there.
static_assert(sizeof(QNEntryPoints) == 84, "the table is 84 bytes on 32-bit Windows");
#endif

using QN_GetEntryPointsExFn = int32_t(WINAPI*)(uint32_t version, uint32_t size,
                                               QNEntryPoints* table);
using QN_ShutdownFn = int32_t(WINAPI*)();

}  // extern "C"

namespace zp {
// The names to bind by; they match the QN_GetEntryPointsExFn and QN_ShutdownFn types.
inline constexpr char kGetEntryPointsExport[] = "QN_GetEntryPointsEx";
inline constexpr char kShutdownExport[] = "QN_Shutdown";
// The printer queue's port text in QNPrinterInfo: {u32 handle, u32 attributes, char[200]
// ports, char[32] driver}.
inline constexpr size_t kPrinterInfoPortsOffset = 8;
// The ports text spans bytes 8 through 207 of QNPrinterInfo, after its two u32 words; the 32-byte
// driver text follows at offset 208.
inline constexpr size_t kPrinterInfoPortsSize = 200;
}  // namespace zp
