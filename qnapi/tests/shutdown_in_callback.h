// A library callback that calls QN_Shutdown, for the Win32 tests of the shutdown's refusal
// on the library's own threads: what the call returned, how long it took and its thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "qnapi/win32/qnapi_exports.h"

namespace zp::testing {

struct ShutdownInCallback {
  decltype(&QN_Shutdown) shutdown = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int32_t> result{1};
  std::atomic<DWORD> took_ms{0};
  std::atomic<DWORD> thread{0};
  void Call() {
    const DWORD start = GetTickCount();
    const int32_t r = shutdown();
    took_ms = GetTickCount() - start;
    result = r;
    thread = GetCurrentThreadId();
    ++calls;
  }
};

}  // namespace zp::testing
