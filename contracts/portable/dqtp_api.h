// The exports of dqtpAPI.dll, for callers that bind them by name. Every export is stdcall
// with an undecorated name; results are dqtp::Result values. End point handles are opaque.
#pragma once

#include <cstdint>

#include "contracts/portable/dqtp_records.h"

namespace dqtp {

typedef void* DqtpEndPointHandle;

extern "C" {
typedef uint16_t(DQTP_STDCALL* DqtpInitializeFn)(uint32_t* manager_thread_id);
typedef uint16_t(DQTP_STDCALL* DqtpTerminateFn)(uint32_t manager_thread_id);
typedef uint16_t(DQTP_STDCALL* DqtpBindFn)(uint32_t manager_thread_id, const DqtpAddress* remote,
                                           DqtpAddress* local, const DqtpBindTiming* timing,
                                           DqtpEndPointHandle* end_point);
typedef uint16_t(DQTP_STDCALL* DqtpUnbindFn)(DqtpEndPointHandle end_point);
typedef void(DQTP_STDCALL* DqtpFreeMemoryFn)(void* pointer);
typedef uint16_t(DQTP_STDCALL* DqtpSetIntervalFn)(uint32_t milliseconds);
// Every operation: synchronous (end point, target, request record, reply record) and
// asynchronous, suffix A (end point, target, request record, callback, user data).
typedef uint16_t(DQTP_STDCALL* DqtpSyncOpFn)(DqtpEndPointHandle end_point, const DqtpTarget* target,
                                             const void* request, void* reply);
typedef uint16_t(DQTP_STDCALL* DqtpAsyncOpFn)(DqtpEndPointHandle end_point, const DqtpTarget* target,
                                              const void* request, DqtpCallback callback,
                                              uintptr_t user_data);
}

}  // namespace dqtp
