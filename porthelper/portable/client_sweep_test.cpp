#include "porthelper/portable/client_sweep.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zp::porthelper {
namespace {

// The client table in private memory, with its lock on a clock of the test: the client
// library holds the lock until held_until_ms; a wait that would have to last longer runs
// out after the time asked for. Even process ids are alive.
class FakeClientTable : public ClientTable {
 public:
  bool Lock(uint32_t wait_ms) override {
    EXPECT_FALSE(held_by_sweep);
    if (held_until_ms > now_ms + wait_ms) {
      now_ms += wait_ms;
      return false;
    }
    if (held_until_ms > now_ms) now_ms = held_until_ms;
    held_by_sweep = true;
    return true;
  }
  void Unlock() override {
    EXPECT_TRUE(held_by_sweep) << "released a lock the sweep does not hold";
    held_by_sweep = false;
  }
  uint32_t ReadWord(uint32_t index) override {
    EXPECT_TRUE(held_by_sweep);
    return words[index];
  }
  void WriteWord(uint32_t index, uint32_t value) override {
    EXPECT_TRUE(held_by_sweep) << "word " << index << " written without the lock";
    words[index] = value;
  }
  bool IsAlive(uint32_t process_id) override {
    EXPECT_FALSE(held_by_sweep) << "a process looked at under the lock";
    return process_id % 2 == 0;
  }

  uint32_t words[kClientTableWords] = {};
  uint64_t now_ms = 0, held_until_ms = 0;
  bool held_by_sweep = false;
};

TEST(ClientSweep, FreesTheSlotsOfEndedProcessesAndCountsTheLiveOnes) {
  FakeClientTable table;
  table.words[kWordLiveClients] = 99;
  SweepOutcome outcome = SweepClients(table);
  EXPECT_FALSE(outcome.skipped);
  EXPECT_EQ(outcome.live, 0u);  // every slot free: the helper ends
  EXPECT_EQ(table.words[kWordLiveClients], 99u);

  const uint32_t slots[kClientSlots] = {0, 11, 12, 0, 13, 0, 0, 0, 0, 40};
  memcpy(table.words + kWordFirstClient, slots, sizeof slots);
  outcome = SweepClients(table);
  EXPECT_FALSE(outcome.skipped);
  EXPECT_EQ(outcome.live, 2u);
  EXPECT_EQ(table.words[kWordLiveClients], 2u);
  const uint32_t after[kClientSlots] = {0, 0, 12, 0, 0, 0, 0, 0, 0, 40};
  EXPECT_EQ(memcmp(table.words + kWordFirstClient, after, sizeof after), 0);

  table.words[kWordFirstClient + 2] = 15;
  table.words[kWordFirstClient + 9] = 17;
  EXPECT_EQ(SweepClients(table).live, 0u);
}

TEST(ClientSweep, ALockHeldPastTheWaitSkipsTheSweepWithoutTouchingTheTable) {
  struct Case {
    uint64_t held_until_ms;
    bool skipped;
  } cases[] = {
      {0, false},
      {kClientTableLockWaitMs, false},  // released just in time
      {kClientTableLockWaitMs + 1, true},
      {10 * kClientTableLockWaitMs, true},
  };
  const uint32_t slots[kClientSlots] = {0, 11, 12, 0, 0, 0, 0, 0, 0, 0};
  for (const Case& c : cases) {
    FakeClientTable table;
    table.words[kWordLiveClients] = 7;
    memcpy(table.words + kWordFirstClient, slots, sizeof slots);
    table.held_until_ms = c.held_until_ms;
    const SweepOutcome outcome = SweepClients(table);
    EXPECT_EQ(outcome.skipped, c.skipped) << c.held_until_ms;
    EXPECT_FALSE(table.held_by_sweep) << c.held_until_ms;
    if (c.skipped) {
      // The client's table as it left it: no count stored, no slot freed.
      EXPECT_EQ(table.words[kWordLiveClients], 7u) << c.held_until_ms;
      EXPECT_EQ(memcmp(table.words + kWordFirstClient, slots, sizeof slots), 0) << c.held_until_ms;
      EXPECT_EQ(table.now_ms, kClientTableLockWaitMs) << "one wait, then the sweep stops";
    } else {
      EXPECT_EQ(outcome.live, 1u) << c.held_until_ms;
      EXPECT_EQ(table.words[kWordLiveClients], 1u) << c.held_until_ms;
      EXPECT_EQ(table.words[kWordFirstClient + 1], 0u) << c.held_until_ms;
    }
  }
}

TEST(ClientSweep, ALockTakenByTheClientDuringTheSweepStopsItThere) {
  // The slots are read; the client takes the lock before the ended process's slot is
  // freed and keeps it past the wait: the slot stays and no count is stored.
  class LateHolder : public FakeClientTable {
   public:
    bool IsAlive(uint32_t process_id) override {
      held_until_ms = now_ms + 2 * kClientTableLockWaitMs;
      return FakeClientTable::IsAlive(process_id);
    }
  } table;
  table.words[kWordLiveClients] = 7;
  table.words[kWordFirstClient] = 11;
  const SweepOutcome outcome = SweepClients(table);
  EXPECT_TRUE(outcome.skipped);
  EXPECT_EQ(table.words[kWordFirstClient], 11u);
  EXPECT_EQ(table.words[kWordLiveClients], 7u);
}

}  // namespace
}  // namespace zp::porthelper
