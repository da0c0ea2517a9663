/*
 * Counts this process's CPU over a period three ways: GetProcessTimes for the whole process, a
 * toolhelp thread snapshot with each thread's times and start module, and an optional UDP meter
 * answering with the host's tick counts. CpuPeriod::Start and End bracket the period; ProcessShare
 * and Print turn the differences into percent of one core against the period's wall time. Print
 * adds each listed thread's difference to its start module and shows what the process count holds
 * beyond the listed threads. Start must come before End, and both before ProcessShare or Print.
 */
#include "agent/bench/process_cpu.h"

#include <winsock.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "agent/bench/scale_bench_printers.h"

namespace zp::bench {

namespace {

// Joins FILETIME's two halves into one 64-bit count of 100 ns units.
uint64_t FileTime(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::string StartModule(HANDLE thread) {
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  // Looked up once through a function-local static; when it cannot be found, every thread's module
  // is "?".
  static const auto query = reinterpret_cast<Query>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread"));
  void* start = nullptr;
  // The start address it returns is mapped to the module whose image contains it.
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  if (!query || query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) != 0)
    return "?";
  HMODULE module = nullptr;
  char path[MAX_PATH] = {};
  // UNCHANGED_REFCOUNT leaves the module's count as it was, so no FreeLibrary is needed; the name
  // kept is what follows the last backslash.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const char*>(start), &module) ||
      !GetModuleFileNameA(module, path, sizeof path))
    return "?";
  const char* name = std::strrchr(path, '\\');
  return name ? name + 1 : path;
}

double Share(uint64_t cpu_100ns, double wall_ms) {
  // 100 ns units over 10000 give ms: 5000000 units (500 ms) over 20000 ms of wall time give 2.5 %;
  // a zero wall time gives 0.
  return wall_ms > 0 ? 100.0 * (cpu_100ns / 10000.0) / wall_ms : 0;
}

}  // namespace

uint64_t ProcessCpu100ns() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return FileTime(kernel) + FileTime(user);
}

std::map<DWORD, ThreadCpu> ThreadTimes() {
  std::map<DWORD, ThreadCpu> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  // A thread snapshot lists the threads of every process, so each entry is filtered by its owner's
  // id.
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    // Threads that cannot be opened or timed stay in the map with zero CPU under "unopened" or
    // "untimed", so they still count among their module's threads.
    if (!thread) {
      out[entry.th32ThreadID] = {0, "unopened"};
      continue;
    }
    FILETIME created, exited, kernel, user;
    if (GetThreadTimes(thread, &created, &exited, &kernel, &user))
      out[entry.th32ThreadID] = {FileTime(kernel) + FileTime(user), StartModule(thread)};
    else
      out[entry.th32ThreadID] = {0, "untimed"};
    CloseHandle(thread);
  }
  CloseHandle(snap);
  return out;
}

int ThreadCount(DWORD process_id) {
  int count = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  // A failed snapshot counts 0 threads.
  if (snap == INVALID_HANDLE_VALUE) return count;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry))
    if (entry.th32OwnerProcessID == process_id) ++count;
  CloseHandle(snap);
  return count;
}

// The meter answers "cpu PROCESS WINESERVER TICKS_PER_SECOND" or "error ...".
HostCpu ReadHostCpu() {
  HostCpu out;
  const std::vector<sockaddr_in> meter = AddressesFromEnvironment("ZP_SCALE_CPU_METER");
  if (meter.empty()) return out;
  // One datagram "cpu" is sent and the answer waited for through select for at most 2 s.
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return out;
  char answer[128] = {};
  if (sendto(s, "cpu", 3, 0, reinterpret_cast<const sockaddr*>(&meter[0]), sizeof meter[0]) == 3) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{2, 0};
    if (select(0, &readable, nullptr, nullptr, &wait) == 1) {
      const int got = recv(s, answer, sizeof answer - 1, 0);
      unsigned long long process = 0, server = 0, hz = 0;
      // Taken only when all three numbers parse and hz is not zero, since Print divides by it; the
      // buffer keeps a terminating zero by reading one byte less.
      if (got > 0 && std::sscanf(answer, "cpu %llu %llu %llu", &process, &server, &hz) == 3 &&
          hz > 0) {
        out.known = true;
        out.process_ticks = process;
        out.wineserver_ticks = server;
        out.ticks_per_second = hz;
      }
    }
  }
  closesocket(s);
  return out;
}

// The thread list is read outside both counts' period: it costs more than the period's
// other work.
void CpuPeriod::Start() {
  threads_start_ = ThreadTimes();
  host_start_ = ReadHostCpu();
  start_tick_ = GetTickCount();
  start_cpu_ = ProcessCpu100ns();
}

void CpuPeriod::End() {
  // End reads in the reverse order of Start, so both meter readings and both snapshots fall
  // outside the tick and CPU window, while the meter's counts span slightly longer than wall_ms_.
  cpu_ = ProcessCpu100ns() - start_cpu_;
  wall_ms_ = GetTickCount() - start_tick_;
  host_end_ = ReadHostCpu();
  threads_end_ = ThreadTimes();
}

double CpuPeriod::ProcessShare() const { return Share(cpu_, wall_ms_); }

void CpuPeriod::Print() const {
  if (host_start_.known && host_end_.known) {
    // Ticks to 100 ns units.
    const uint64_t unit = 10000000 / host_end_.ticks_per_second;
    std::printf("  Linux's count over the same period: the process %.1f %% (every thread that ran "
                "in it, ended ones included), the test bed's wineserver %.1f %%\n",
                Share((host_end_.process_ticks - host_start_.process_ticks) * unit, wall_ms_),
                Share((host_end_.wineserver_ticks - host_start_.wineserver_ticks) * unit, wall_ms_));
  } else {
    std::printf("  Linux's count: the meter did not answer\n");
  }
  std::map<std::string, std::pair<int, uint64_t>> by_module;
  std::vector<std::pair<uint64_t, std::string>> busiest;
  uint64_t counted = 0;
  for (const auto& [id, t] : threads_end_) {
    auto it = threads_start_.find(id);
    // A thread missing from the start list counts its whole CPU from zero.
    const uint64_t spent = t.cpu - (it == threads_start_.end() ? 0 : it->second.cpu);
    by_module[t.module].first++;
    by_module[t.module].second += spent;
    busiest.push_back({spent, t.module + " thread " + std::to_string(id)});
    counted += spent;
  }
  std::printf("  CPU by thread start module:");
  for (const auto& [module, m] : by_module)
    std::printf(" %s (%d threads) %.2f %%;", module.c_str(), m.first, Share(m.second, wall_ms_));
  std::printf(" threads that ended meanwhile, or that the thread list left out, %.2f %%\n",
              Share(cpu_ > counted ? cpu_ - counted : 0, wall_ms_));
  // Sorting through reverse iterators orders by CPU from the highest, ties by label; the first six
  // are printed.
  std::sort(busiest.rbegin(), busiest.rend());
  std::printf("  busiest threads:");
  for (size_t i = 0; i < busiest.size() && i < 6; ++i)
    std::printf(" %s %.2f %%;", busiest[i].second.c_str(), Share(busiest[i].first, wall_ms_));
  std::printf("\n");
}

}  // namespace zp::bench
