#include "agent/bench/machine_speed.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "agent/bench/process_cpu.h"

namespace zp::bench {

namespace {

constexpr int kLoopRounds = 200000000;
constexpr int kServerCalls = 10000;
constexpr int kThreads = 200;

DWORD WINAPI EndAtOnce(void*) { return 0; }

double Microseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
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
  TimeEach(kServerCalls, [&] { WaitForSingleObject(event, 0); }, &call_wall_us, &call_cpu_us);
  CloseHandle(event);

  double thread_wall_us = 0, thread_cpu_us = 0;
  TimeEach(kThreads, [] {
    HANDLE thread = CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, nullptr);
    if (!thread) return;
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
  }, &thread_wall_us, &thread_cpu_us);

  char text[256];
  std::snprintf(text, sizeof text,
                "a fixed loop %.0f ms of CPU, a call into Wine's server %.0f us (%.0f us of CPU), "
                "a thread started and ended %.0f us (%.0f us of CPU)",
                loop_cpu_us / 1000.0, call_wall_us, call_cpu_us, thread_wall_us, thread_cpu_us);
  return text;
}

}  // namespace zp::bench
