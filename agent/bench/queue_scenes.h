// The agent benchmark's scenes of requests piling up for a silent printer (see
// queue_scenes.cpp), run after the scenes of stall_scenes.cpp in the same program.
#pragma once

#include <winsock.h>
#include <windows.h>

#include <cstdint>
#include <set>

#include "agent/bench/scale_bench_printers.h"
#include "agent/win32/agent_client.h"
#include "agent/win32/agent_window_thread.h"

namespace zp::bench {

// The scenes' numbers, after the six of stall_scenes.cpp.
inline constexpr int kFirstQueueScene = 7;
inline constexpr int kAgentStopScene = 13;

// What the scenes work with: the agent window of this process, the client that connected and
// subscribed every printer, the script's scene control, the printers that are silenced (the
// job-language one joins the spooler when its first scene comes, unless it has), and the
// probe that reads a healthy printer meanwhile.
struct QueueSceneBed {
  AgentClient& client;
  test::AgentWindowThread& window;
  HANDLE window_thread;
  sockaddr_in control;
  Printer& net;
  Printer& snmp;
  Printer& local;
  bool& local_joined;
  uint32_t& tick;
  RequestLoop& probe;
  LoopRequest probe_request;
};

// Runs the queue scenes whose numbers are in `numbers` (all when empty), prints each one's
// figures and then their table. The agent-stop scene, when it runs, ends the agent window
// (its thread has ended on return). False when a scene could not be set up.
bool RunQueueScenes(QueueSceneBed& bed, const std::set<int>& numbers);

// The client process of the killed-clients scenes: "scenes asker KIND HANDLE" asks the
// silent printer of the kind ten times a second until it is ended.
int RunAskerProcess(int argc, char** argv);

}  // namespace zp::bench
