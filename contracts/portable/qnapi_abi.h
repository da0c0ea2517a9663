// What callers of the agent access library exchange with it: the handle type, the
// completion and notification callbacks, the record sizes and the entry-point table.
//
// Callbacks run on the transport's dispatcher thread; pointers into a reply (texts, lists,
// records) are valid only during the call. A callback must not wait for another reply of
// the same process: those are delivered on the same thread (a synchronous call made there
// fails at once with -1460).
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/portable/device_address.h"
#include "contracts/portable/property_list.h"

#if defined(_WIN32)
#define QN_STDCALL __stdcall
#else
#define QN_STDCALL
#endif

namespace zp {

// A handle is a pointer-sized value that names an open printer or port of the library;
// it is not the address of anything the caller may touch.
struct QNHandleValue;
using QNHandle = QNHandleValue*;

inline constexpr size_t kPrinterInfoSize = 240;    // QNPrinterInfo, a printer queue's block
inline constexpr size_t kPortInfoSize = 40;        // the kept part of a device information block
inline constexpr size_t kDeviceInfoSize = 240;     // the block a port connect reply carries
inline constexpr size_t kPrinterTextSize = 210;    // the printer text with its NUL
inline constexpr size_t kKindTextSize = 32;        // a device kind text with its NUL

// Completions: (context, handle, status, ...). On a failed status the values come from
// the message at hand (after a time-out the request itself) or are 0. A call accepted
// (the export returned 0) completes exactly once: with its reply, its time-out, or -1062
// when its handle is closed first; that completion runs during the close, before it
// returns, and a reply that comes later is dropped. The handle it receives is then only
// a value that names the closed handle: every export refuses it (-6).
using QNDataCompletion = void(QN_STDCALL*)(void* context, QNHandle handle, int32_t status,
                                           const char* text, uint32_t list_count,
                                           const PropertyList* lists);
using QNEnumJobsCompletion = void(QN_STDCALL*)(void* context, QNHandle handle, int32_t status,
                                               const char* text, uint32_t count,
                                               uint32_t level, const void* records);
using QNGetJobCompletion = void(QN_STDCALL*)(void* context, QNHandle handle, int32_t status,
                                             const char* text, uintptr_t value0,
                                             uintptr_t value1, uintptr_t value2);
using QNSetJobCompletion = void(QN_STDCALL*)(void* context, QNHandle handle, int32_t status,
                                             const char* text, uintptr_t value0,
                                             uintptr_t value1, uintptr_t value2,
                                             uintptr_t value3);
using QNSetPrinterCompletion = void(QN_STDCALL*)(void* context, QNHandle handle, int32_t status,
                                                 uintptr_t value0, uintptr_t value1,
                                                 uintptr_t value2);
using QNGetPrinterCompletion = void(QN_STDCALL*)(void* context, QNHandle handle, int32_t status,
                                                 uintptr_t value0, uintptr_t value1);
// Agent notifications: (context, handle, text or null, event bits, param, result, lists).
using QNNotificationCallback = void(QN_STDCALL*)(void* context, QNHandle handle,
                                                 const char* text, uint32_t bits,
                                                 uint32_t param, uint32_t result,
                                                 uint32_t list_count, const PropertyList* lists);

// Event flags of a subscription.
inline constexpr uint32_t kNotifyJobs = 1;
inline constexpr uint32_t kNotifyStatus = 2;
inline constexpr uint32_t kNotifyAgentEvents = 8;

// A remote printer subscribed with time-out 0 is subscribed for this long.
inline constexpr uint32_t kRemoteSubscriptionMs = 600000;

inline constexpr uint32_t kEntryPointsVersion = 0x200;

}  // namespace zp
