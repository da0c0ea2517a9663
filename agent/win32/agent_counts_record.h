// The agent's counts (agent/portable/agent_counts.h) published for other processes to read:
// a named mapping that the agent window writes at every timer tick (3 s); every account may
// open it for reading only. The agent never reads it back, so nothing another process does
// to it changes the agent. The soak (agent/bench/run-soak) reads it to see the clients,
// subscriptions and device queues of a long run without asking the agent anything.
//
// The agent writes only into a mapping it made itself: one of that name that already exists
// (another process made it first, or a reader still holds the mapping of an agent that has
// stopped) is refused, and the next tick tries again, so the counts are published once that
// mapping is gone. An agent that stops marks its record as no longer written (its magic
// cleared) before it lets the mapping go, so a reader that holds it on sees no counts rather
// than old ones.
#pragma once

#include <windows.h>

#include <cstdint>

#include "agent/portable/agent_counts.h"

namespace zp {

inline constexpr char kAgentCountsMappingName[] = "Zerapath Agent Counts";
inline constexpr uint32_t kAgentCountsMagic = 0x5A504143;  // "ZPAC"
inline constexpr uint32_t kAgentCountsDevices = 64;        // devices past these are not listed

// The mapping's layout (little-endian, fixed widths). sequence is odd while the agent writes
// and grows by 2 with every write; a reader takes a copy between two equal even readings.
struct AgentCountsRecord {
  uint32_t magic;
  uint32_t size;  // sizeof(AgentCountsRecord)
  volatile uint32_t sequence;
  uint32_t tick;  // GetTickCount at the write
  uint32_t clients, subscriptions, port_references, requests_waiting;
  uint32_t window_longest_ms;
  uint32_t device_count;  // all devices; the first kAgentCountsDevices are listed
  struct Device {
    uint32_t handle, waiting, subscribers;
  } devices[kAgentCountsDevices];
};
static_assert(sizeof(AgentCountsRecord) == 40 + 12 * kAgentCountsDevices);

// Writes the counts into the mapping of that name, made on first use (nothing when it cannot
// be made, or exists already). The agent window's thread only.
void PublishAgentCounts(const AgentCounts& counts, const char* name = kAgentCountsMappingName);
// Marks the record as no longer written and lets the mapping go (the agent's end).
void ClosePublishedAgentCounts();

// A copy of the published counts; false when no agent publishes them or no steady copy was
// taken.
bool ReadAgentCounts(AgentCountsRecord* out, const char* name = kAgentCountsMappingName);

}  // namespace zp
