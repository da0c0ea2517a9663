#include "agent/bench/thread_starts.h"

#include <windows.h>

#include <atomic>

namespace zp::bench {

namespace {

std::atomic<long> g_starts{0};

void NTAPI CountThreadStart(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) ++g_starts;
}

}  // namespace

// The run time calls the callbacks of the program's TLS directory that lie between its own
// sections .CRT$XLA and .CRT$XLZ.
extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK zp_bench_count_thread_starts = CountThreadStart;

long ThreadStartsSoFar() { return g_starts.load(); }

}  // namespace zp::bench
