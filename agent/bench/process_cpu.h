// The CPU a benchmark program spends over a period: its process's share of one core as
// GetProcessTimes counts it, the same process as Linux counts it and the share of the test
// bed's wineserver (both through the benchmark script's meter), and the share of each
// thread the thread list shows, by the module the thread starts in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace zp::bench {

// This process's CPU (kernel and user, 100 ns units) as GetProcessTimes counts it. Wine
// counts every thread that ran in the process, those that ended included.
uint64_t ProcessCpu100ns();

struct ThreadCpu {
  uint64_t cpu = 0;     // kernel and user, 100 ns units
  std::string module;   // the module its thread starts in ("?" when unknown)
};

// Every thread of this process that the thread list shows, by thread id. A thread that
// ended is no longer listed: its CPU shows only in the process's count.
std::map<DWORD, ThreadCpu> ThreadTimes();

// The threads of the process that the thread list shows now.
int ThreadCount(DWORD process_id);

// Linux's count, read by the benchmark script from /proc when asked through the UDP
// address in ZP_SCALE_CPU_METER ("A.B.C.D:PORT"): utime + stime of this program's process
// (every thread that ran in it, ended ones included) and of the test bed's wineserver,
// which carries out every call of the program into Wine's server.
struct HostCpu {
  bool known = false;  // false: no meter named, or it did not answer within 2 s
  uint64_t process_ticks = 0;
  uint64_t wineserver_ticks = 0;
  uint64_t ticks_per_second = 100;
};
HostCpu ReadHostCpu();

// The CPU between Start and End by every count above.
class CpuPeriod {
 public:
  void Start();
  void End();
  // The process's share of one core by GetProcessTimes, in percent.
  double ProcessShare() const;
  // One line with Linux's count of the process and of the wineserver (or that the meter
  // did not answer), one line with the CPU by thread start module (the threads that ended
  // meanwhile, or that the thread list left out, as the rest of the process's count), one
  // with the busiest threads.
  void Print() const;

 private:
  DWORD start_tick_ = 0, wall_ms_ = 0;
  uint64_t start_cpu_ = 0, cpu_ = 0;
  HostCpu host_start_, host_end_;
  std::map<DWORD, ThreadCpu> threads_start_, threads_end_;
};

}  // namespace zp::bench
