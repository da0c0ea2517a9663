// What the agent benchmark's scenes of silent printers share (stall_scenes.cpp and
// queue_scenes.cpp): the watchdog on the agent window, the script's scene control, the read
// a client makes of a silent printer, the job-language printer joining the spooler, the
// figures of a device's requests, the load average and the working set.
#pragma once

#include <winsock.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "agent/bench/scale_bench_printers.h"
#include "agent/portable/queued_requests.h"

namespace zp::bench {

inline constexpr DWORD kWatchdogPeriodMs = 20;
inline constexpr DWORD kRequestWaitMs = 60000;  // a client's wait for one answer
inline constexpr DWORD kSettleMs = 10000;       // after a printer comes back, before the next scene
inline constexpr char kLocalPrinter[] = "Scale Job-Language Printer";
inline constexpr char kLocalDriver[] = "Scale Job-Language Driver";  // under 32 characters

// Sends the agent window a message every 20 ms and keeps the longest time it took to be
// answered (a message to a window that is gone comes back at once).
class Watchdog {
 public:
  explicit Watchdog(HWND window) : window_(window) {}
  ~Watchdog() { Stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // Starts again from nothing.
  void Start();
  void Stop();
  DWORD longest() const { return longest_; }
  int count() const { return count_; }

 private:
  static DWORD WINAPI Run(void* self);
  HWND window_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<DWORD> longest_{0};
  std::atomic<int> count_{0};
};

// Asks the script to stop or resume a printer's simulator (or to set the healthy SNMP
// printers' status): true when it said "ok".
bool SceneCommand(const sockaddr_in& control, const std::string& command);

// The kind's word in the script's commands: snmp, net, local.
const char* KindWord(Kind kind);

// The machine's 1-minute load average, read through Wine's view of the host.
std::string LoadAverage();

// This process's working set (the agent window runs in it), in KB.
size_t WorkingSetKb();

// The read a client makes of a silent printer of the kind: the SNMP printer's status, the
// control-protocol printer's product name, the job-language printer's copies (by its
// spooler printer's handle and port). Its values live as long as the program.
LoopRequest SilentPrinterRead(Kind kind, uint32_t handle);

// The job-language printer joins: a bidirectional spooler printer on LPT1 (which the test
// bed maps to the simulator's pty), added as an administrator would, read at once by the
// agent (the "devices" change), connected by name and subscribed, and its first status
// notice taken. 0, or the step's error (told on stderr).
int32_t JoinLocalPrinter(AgentClient& client, HWND window, Printer& local, uint32_t* tick);

// The figures of the requests of the device that serves the printer (a spooler printer's:
// the device of its port), read on the agent window's thread; nullopt when the printer has
// no device or the window did not answer within 10 s.
std::optional<QueuedRequestFigures> DeviceRequestFigures(const Printer& printer);

}  // namespace zp::bench
