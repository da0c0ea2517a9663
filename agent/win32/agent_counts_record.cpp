#include "agent/win32/agent_counts_record.h"

#include <algorithm>
#include <cstring>

#include "transport/win32/everyone_security.h"

namespace zp {

namespace {

HANDLE g_mapping = nullptr;
AgentCountsRecord* g_record = nullptr;
// The record's sequence as the agent last wrote it: the mapping itself is never read back.
uint32_t g_sequence = 0;

}  // namespace

void PublishAgentCounts(const AgentCounts& counts, const char* name) {
  if (!g_record) {
    // Every account may read it; only the agent, its maker, writes it. One that exists
    // already is not the agent's to write: another process made it (and may write it, or
    // have given others the right to), or a reader holds an earlier agent's.
    EveryoneSecurity readers(FILE_MAP_READ);
    g_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, readers.get(), PAGE_READWRITE, 0,
                                   sizeof(AgentCountsRecord), name);
    if (!g_mapping) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(g_mapping);
      g_mapping = nullptr;
      return;
    }
    g_record = static_cast<AgentCountsRecord*>(
        MapViewOfFile(g_mapping, FILE_MAP_WRITE, 0, 0, sizeof(AgentCountsRecord)));
    if (!g_record) {
      CloseHandle(g_mapping);
      g_mapping = nullptr;
      return;
    }
  }
  AgentCountsRecord& r = *g_record;
  const uint32_t sequence = g_sequence | 1;  // odd: a write is in progress
  r.sequence = sequence;
  MemoryBarrier();
  r.magic = kAgentCountsMagic;
  r.size = sizeof(AgentCountsRecord);
  r.tick = GetTickCount();
  r.clients = counts.clients;
  r.subscriptions = counts.subscriptions;
  r.port_references = counts.port_references;
  r.requests_waiting = counts.requests_waiting;
  r.window_longest_ms = counts.window_longest_ms;
  r.device_count = static_cast<uint32_t>(counts.devices.size());
  const size_t listed = std::min<size_t>(counts.devices.size(), kAgentCountsDevices);
  for (size_t i = 0; i < listed; ++i) {
    const AgentDeviceCount& d = counts.devices[i];
    r.devices[i] = {d.handle, d.waiting, d.subscribers};
  }
  MemoryBarrier();
  g_sequence = sequence + 1;
  r.sequence = g_sequence;  // even: steady
}

void ClosePublishedAgentCounts() {
  if (g_record) {
    AgentCountsRecord& r = *g_record;
    r.sequence = g_sequence | 1;
    MemoryBarrier();
    r.magic = 0;  // no longer written: a reader that holds the mapping on sees no counts
    MemoryBarrier();
    g_sequence = (g_sequence | 1) + 1;
    r.sequence = g_sequence;
    UnmapViewOfFile(g_record);
  }
  if (g_mapping) CloseHandle(g_mapping);
  g_record = nullptr;
  g_mapping = nullptr;
}

bool ReadAgentCounts(AgentCountsRecord* out, const char* name) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (!mapping) return false;
  const auto* record = static_cast<const AgentCountsRecord*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(AgentCountsRecord)));
  bool ok = false;
  for (int attempt = 0; record && attempt < 100 && !ok; ++attempt) {
    const uint32_t before = record->sequence;
    MemoryBarrier();
    std::memcpy(out, const_cast<const AgentCountsRecord*>(record), sizeof *out);
    MemoryBarrier();
    ok = before % 2 == 0 && record->sequence == before && out->magic == kAgentCountsMagic &&
         out->size == sizeof(AgentCountsRecord);
    if (!ok) Sleep(1);
  }
  if (record) UnmapViewOfFile(record);
  CloseHandle(mapping);
  return ok;
}

}  // namespace zp
