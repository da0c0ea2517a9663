/*
 * Measures, in this process, a fixed computation, a wait that does not block, a thread started and
 * ended, and the working set of waiting threads, then formats the figures in one line. TimeEach
 * brackets a loop of rounds with the process CPU from ProcessCpu100ns and wall time from the
 * performance counter, so each figure is per round. WaitingThreadKb runs twice, with plain waiters
 * and with waiters that first release their unused stack.
 */
#include "agent/bench/machine_speed.h"

#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>

#include "agent/bench/process_cpu.h"
#include "base/win32/thread_stack.h"

namespace zp::bench {

namespace {

// The loop runs once with this many multiplications; the figure printed is its CPU in ms
// (loop_cpu_us / 1000).
constexpr int kLoopRounds = 200000000;
// Per-round averages over these counts: for example, 10000 calls taking 50 ms of wall time give 5
// us each.
constexpr int kServerCalls = 10000;
constexpr int kThreads = 200;
constexpr int kWaitingThreads = 8;

DWORD WINAPI EndAtOnce(void*) { return 0; }

// Threads that wait, started together; each first gives back its unused stack when asked.
struct Waiters {
  HANDLE all_waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  LONG waiting = 0;
  bool release = false;
  // The thread whose increment reaches kWaitingThreads sets all_waiting, so the measurer reads the
  // working set only once every waiter is counted; each waits for go at most 10 s, so all end even
  // if go is never set.
  static DWORD WINAPI Wait(void* self) {
    auto* w = static_cast<Waiters*>(self);
    if (w->release) ReleaseUnusedStack();
    if (InterlockedIncrement(&w->waiting) == kWaitingThreads) SetEvent(w->all_waiting);
    WaitForSingleObject(w->go, 10000);
    return 0;
  }
};

size_t WorkingSetBytes() {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  return memory.WorkingSetSize;
}

// The working set one waiting thread adds (KB), over kWaitingThreads of them at once.
double WaitingThreadKb(bool release) {
  Waiters w;
  w.release = release;
  const size_t before = WorkingSetBytes();
  HANDLE threads[kWaitingThreads] = {};
  int started = 0;
  for (; started < kWaitingThreads; ++started) {
    threads[started] = CreateThread(nullptr, 0, &Waiters::Wait, &w, 0, nullptr);
    if (!threads[started]) break;
  }
  double kb = -1;
  // The result stays -1 unless every thread started and all reported within 10 s. The subtraction
  // is done in double, so a working set that shrank gives a negative figure instead of wrapping;
  // for example, 8 threads adding 512 KB give 64 KB each.
  if (started == kWaitingThreads && WaitForSingleObject(w.all_waiting, 10000) == WAIT_OBJECT_0)
    kb = (static_cast<double>(WorkingSetBytes()) - before) / 1024.0 / kWaitingThreads;
  // Set before the joins even when measuring failed, so the started threads do not wait out their
  // 10 s.
  SetEvent(w.go);
  for (int i = 0; i < started; ++i) {
    WaitForSingleObject(threads[i], 10000);
    CloseHandle(threads[i]);
  }
  CloseHandle(w.all_waiting);
  CloseHandle(w.go);
  return kb;
}

double Microseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // Counter ticks to microseconds: a difference of 25000 at a frequency of 10000000 gives 2500 us.
  return (to.QuadPart - from.QuadPart) * 1e6 / frequency.QuadPart;
}

// Wall and CPU time (microseconds) of `rounds` runs of work, each divided by rounds.
template <typename Work>
void TimeEach(int rounds, Work work, double* wall_us, double* cpu_us) {
  LARGE_INTEGER start, end;
  const uint64_t cpu_start = ProcessCpu100ns();
  QueryPerformanceCounter(&start);
  for (int i = 0; i < rounds; ++i) work();
  QueryPerformanceCounter(&end);
  *cpu_us = (ProcessCpu100ns() - cpu_start) / 10.0 / rounds;
  *wall_us = Microseconds(start, end) / rounds;
}

}  // namespace

std::string MeasureMachineSpeed() {
  // A chain of multiplications that the compiler cannot shorten.
  volatile uint64_t sink = 0;
  double loop_wall_us = 0, loop_cpu_us = 0;
  TimeEach(1, [&] {
    uint64_t x = sink + 1;
    for (int i = 0; i < kLoopRounds; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    sink = x;
  }, &loop_wall_us, &loop_cpu_us);

  // A wait that does not block is one call into Wine's server.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  double call_wall_us = 0, call_cpu_us = 0;
  // A zero timeout on an event that is never set returns at once, so each round is one call.
  TimeEach(kServerCalls, [&] { WaitForSingleObject(event, 0); }, &call_wall_us, &call_cpu_us);
  CloseHandle(event);

  double thread_wall_us = 0, thread_cpu_us = 0;
  TimeEach(kThreads, [] {
    HANDLE thread = CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, nullptr);
    if (!thread) return;
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
  }, &thread_wall_us, &thread_cpu_us);

  const double waiting_kb = WaitingThreadKb(false);
  const double released_kb = WaitingThreadKb(true);

  // snprintf cuts the text at 383 characters if the figures make it longer.
  char text[384];
  std::snprintf(text, sizeof text,
                "a fixed loop %.0f ms of CPU, a call into Wine's server %.0f us (%.0f us of CPU), "
                "a thread started and ended %.0f us (%.0f us of CPU), a waiting thread %.0f KB "
                "of working set (%.0f KB once it has given back its unused stack)",
                loop_cpu_us / 1000.0, call_wall_us, call_cpu_us, thread_wall_us, thread_cpu_us,
                waiting_kb, released_kb);
  return text;
}

}  // namespace zp::bench
