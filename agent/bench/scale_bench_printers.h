// Printers and requests shared by the agent's benchmarks (agent_scale_benchmark): the
// printers named by the benchmark script, traps sent through its relay, status notices, and
// a client that repeats one request from a thread of its own.
#pragma once

#include <winsock.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agent/win32/agent_client.h"
#include "agent/win32/agent_window_thread.h"
#include "contracts/portable/property_list.h"

namespace zp::bench {

inline constexpr uint32_t kNotifyBit = 0x40000000;
inline constexpr uint32_t kStatusNotice = kNotifyBit | 2;
inline constexpr char kAgentKey[] = "SOFTWARE\\Kelvo\\Zerapath\\QNAgnt";

// SNMP printers, control-protocol printers, and the job-language printer on a parallel port.
enum class Kind { kSnmp, kNet, kLocal };

struct Printer {
  Kind kind;
  sockaddr_in address;
  std::string spooler_name;  // a spooler printer's name; empty when connected directly
  uint32_t handle = 0;       // the subscribed object: the device, or the spooler printer
  bool seen = false;         // its first status notice came
};

const char* KindName(Kind kind);

// "A.B.C.D[:PORT],..." as addresses (port 0 when none is given).
std::vector<sockaddr_in> AddressesFromEnvironment(const char* variable);

// The SNMP printers of ZP_SCALE_PRINTERS, then the control-protocol printers of
// ZP_SCALE_NET_PRINTERS, none connected yet.
std::vector<Printer> PrintersFromEnvironment();

void SetMachineNumber(const std::string& key_path, const char* name, DWORD value);
void SetMachineText(const std::string& key_path, const char* name, const char* value);

// The agent window in this process, on a thread of its own, with status polls every 5 s
// (PollingLevel 1): the thread, or null (told on stderr after program) when the window did
// not start within 60 s.
HANDLE StartAgentWindow(test::AgentWindowThread& window, const char* program);

// The status value of a printer's next trap: two status codes the printer knows, neither
// the simulator's own, alternating per printer (sent counts each printer's traps), so that
// each trap changes its printer's status however many printers there are.
uint32_t NextTrapValue(std::map<uint32_t, int>& sent, uint32_t handle);

// Sends a v1 trap from the printer's address that gives the status value and the online
// state, through the benchmark script's relay.
bool SendTrap(const sockaddr_in& relay, const sockaddr_in& printer, uint32_t status);

struct StatusNotice {
  uint32_t handle = 0;  // 0: none came in time
  uint32_t code = 0;    // the status code (0: the status is unknown)
  DWORD at = 0;         // GetTickCount when it was taken
};

// The notification as a status notice taken now (handle 0: it is no status notice).
StatusNotice StatusNoticeOf(const AgentNotification& n);

// The next status notice within the time (0: only one already waiting).
StatusNotice NextStatusNotice(AgentClient& client, DWORD timeout_ms);

// The subscribed printer (by handle) whose first status notice n is, now marked seen; null
// when n is no subscribed printer's or its printer had one already.
Printer* FirstNotice(const std::map<uint32_t, Printer*>& by_handle, const StatusNotice& n);

// The value at the fraction p of the sorted values (-1 when there are none).
double Percentile(std::vector<DWORD> v, double p);

// Connects the printer (by its spooler name, or its address and device kind) and subscribes
// to its status and jobs: 0, or the agent's refusal.
int32_t ConnectAndSubscribe(AgentClient& client, Printer& p, uint32_t* tick,
                            DWORD* subscribe_ms);

// The request a RequestLoop repeats.
struct LoopRequest {
  uint32_t code = 0;
  uint32_t handle = 0;
  std::string text;
  std::vector<PropertyList> lists;  // their values must outlive the loop
};

// A client of its own (opened once and kept until the loop is destroyed, so that its
// end-point lives as long as the benchmark) that sends one request, waits for its answer
// (up to wait_ms), pauses period_ms and sends it again, from Start until Stop. Keeps each
// answer's round trip and counts the answers by status; a request that got no answer in
// time, or that its transport gave up on (unanswered, the agent's end-point gone), is lost.
class RequestLoop {
 public:
  RequestLoop(DWORD period_ms, DWORD wait_ms);
  ~RequestLoop();
  RequestLoop(const RequestLoop&) = delete;
  RequestLoop& operator=(const RequestLoop&) = delete;

  // False when the client's end-point could not be opened.
  bool Open();
  // Starts a new round: the figures of the last one are forgotten.
  void Start(const LoopRequest& request);
  // Ends the round; waits for the request in flight (bounded by wait_ms).
  void Stop();

  const std::vector<DWORD>& times() const { return times_; }
  int lost() const { return lost_; }
  // "median M ms, 99th percentile P ms, slowest S ms"
  std::string Figures() const;
  // "lost: count, status: count, ..." (the answers by status)
  std::string Statuses() const;

 private:
  static DWORD WINAPI Run(void* self);
  void Loop();

  const DWORD period_ms_, wait_ms_;
  AgentClient client_;
  LoopRequest request_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::vector<DWORD> times_;
  std::map<int32_t, int> statuses_;
  int lost_ = 0;
};

}  // namespace zp::bench
