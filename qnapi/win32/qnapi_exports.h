// The exports of QNapi.dll, for callers that bind them by name, and the entry-point table
// QN_GetEntryPointsEx fills. Every export is stdcall; handles are the library's own and
// are checked against its open handles (-6 for anything else).
#pragma once

#include <windows.h>
#include <winspool.h>

#include <cstdint>

#include "contracts/portable/qnapi_abi.h"
#include "contracts/win32/qnapi_entry_points.h"

extern "C" {

// The words of one alert, then the alert thread's registration (its second field is the
// caller's context).
using QNAlertCallback = void(WINAPI*)(const void* address_pair, int32_t status,
                                      uint16_t community, int32_t enterprise,
                                      int32_t generic_trap, int32_t specific_trap,
                                      int32_t time_stamp, uint16_t variable_count,
                                      const void* variables, void* registration);

int32_t WINAPI QN_OpenPrinter(const char* name, zp::QNHandle* handle);
int32_t WINAPI QN_OpenPrinter2(uint32_t index, PRINTER_INFO_2A* info, zp::QNHandle* handle);
int32_t WINAPI QN_ClosePrinter(zp::QNHandle handle);
int32_t WINAPI QN_OpenPort(const uint8_t* address_pair, uintptr_t ignored, const char* kind,
                           zp::QNHandle* handle);
int32_t WINAPI QN_ClosePort(zp::QNHandle handle);
int32_t WINAPI QN_GetPrinterInfo(zp::QNHandle handle, void* buffer);
int32_t WINAPI QN_GetPortInfo(zp::QNHandle handle, void* buffer);
int32_t WINAPI QN_GetPrinterData(zp::QNHandle handle, const char* text, uint32_t list_count,
                                 const zp::PropertyList* lists, zp::QNDataCompletion completion,
                                 void* context);
int32_t WINAPI QN_SetPrinterData(zp::QNHandle handle, const char* text, uint32_t list_count,
                                 const zp::PropertyList* lists, zp::QNDataCompletion completion,
                                 void* context);
int32_t WINAPI QN_SetNotificationCallBack(zp::QNHandle handle, const char* text, uint32_t flags,
                                          uint32_t timeout_ms,
                                          zp::QNNotificationCallback callback, void* context);
int32_t WINAPI QN_EnumJobs(zp::QNHandle handle, const char* text, uint32_t first,
                           uint32_t number, uint32_t level, void* buffer, uint32_t size,
                           uint32_t* needed, uint32_t* returned);
int32_t WINAPI QN_EnumJobsA(zp::QNHandle handle, const char* text, uint32_t first,
                            uint32_t number, uint32_t level, zp::QNEnumJobsCompletion completion,
                            void* context);
int32_t WINAPI QN_SetJob(zp::QNHandle handle, const char* text, uint32_t job, uint32_t level,
                         const void* data, uint32_t command);
int32_t WINAPI QN_SetJobA(zp::QNHandle handle, const char* text, uint32_t job, uint32_t level,
                          const void* data, uint32_t command, zp::QNSetJobCompletion completion,
                          void* context);
int32_t WINAPI QN_GetJob(zp::QNHandle handle, const char* text, uint32_t job, uint32_t level,
                         void* buffer, uint32_t size, uint32_t* needed);
int32_t WINAPI QN_GetJobA(zp::QNHandle handle, const char* text, uint32_t job, uint32_t level,
                          zp::QNGetJobCompletion completion, void* context);
int32_t WINAPI QN_SetPrinter(zp::QNHandle handle, uint32_t level, uintptr_t ignored,
                             uint32_t command, zp::QNSetPrinterCompletion completion,
                             void* context);
int32_t WINAPI QN_GetPrinter(zp::QNHandle handle, uint32_t level,
                             zp::QNGetPrinterCompletion completion, void* context);
int32_t WINAPI QN_DiscoverDevice(uint32_t flags, void* context, QNDiscoveryCallback callback,
                                 uintptr_t ignored);
int32_t WINAPI QN_MibOpenAlert(QNAlertCallback callback, void* context, int32_t* handle);
int32_t WINAPI QN_MibCloseAlert(int32_t handle);
// Ends the library's work before it is unloaded: ends the alert stream, closes every
// connection (pending calls complete with -1062) and stops the transport's dispatcher
// thread, without terminating any thread: 0. It returns once no thread of the library runs:
// the alert thread and the discovery threads end after the caller's callbacks they run
// have returned, and it waits for those callbacks without a bound, since the library may
// be unloaded as soon as it returns and a thread still inside it would then run code that
// is gone. The dispatcher thread, which runs the completions and notifications, is waited
// for up to the transport's bound (10 s): when a callback it runs has not returned by
// then, -1460 (ERROR_TIMEOUT), and that thread ends when the callback returns; the library
// keeps its state for it and stays loaded for the process's life (a FreeLibrary does not
// unload it). Opens and handle calls made while it runs are refused (-6). Made from a
// callback (on the alert thread, a discovery thread or the transport's dispatcher thread,
// which it would wait for or free under itself) it does nothing and returns -1131
// (ERROR_POSSIBLE_DEADLOCK) at once. Call it with no other call in progress; a later call
// starts afresh.
int32_t WINAPI QN_Shutdown();

// Writes the table's size and version 0x200 first (nothing when size is below those two
// words); then -1150 for a version other than 0x200, -122 for a size below the table's,
// else fills the pointers: 0.
int32_t WINAPI QN_GetEntryPointsEx(uint32_t version, uint32_t size, QNEntryPoints* table);

}  // extern "C"
