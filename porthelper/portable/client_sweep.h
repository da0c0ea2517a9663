// The idle sweep of the helper's client processes: after a long wait without a command,
// the helper looks at the client library's table of up to ten client process ids and
// ends when none of them is alive any more.
#pragma once

#include <cstdint>

namespace zp::porthelper {

inline constexpr int kClientSlots = 10;
// Words of the client-process table the helper uses (the others belong to the library).
inline constexpr int kWordLiveClients = 2;
inline constexpr int kWordFirstClient = 3;
inline constexpr uint32_t kClientTableWords = kWordFirstClient + kClientSlots;

// The longest the sweep waits for the table's lock. A client that holds it longer is
// left alone: that sweep is skipped, and the helper looks again after its next idle
// period.
inline constexpr uint32_t kClientTableLockWaitMs = 60000;

// The client table as the sweep sees it. The sweep takes the table's lock around each
// read or write of a word only, so that the lock is never held while a process is looked
// at.
class ClientTable {
 public:
  virtual ~ClientTable() = default;
  // Takes the table's lock, waiting at most wait_ms; false when the wait ran out, and
  // then the lock is not held (and is not released).
  virtual bool Lock(uint32_t wait_ms) = 0;
  virtual void Unlock() = 0;
  // Words of the table; only while the lock is held.
  virtual uint32_t ReadWord(uint32_t index) = 0;
  virtual void WriteWord(uint32_t index, uint32_t value) = 0;
  // True when the process exists and has not ended.
  virtual bool IsAlive(uint32_t process_id) = 0;
};

struct SweepOutcome {
  // A wait for the table's lock ran out: the sweep stopped there and nothing is known
  // about the clients (the helper goes on).
  bool skipped;
  // The live clients found; when the sweep ran to its end and found none, the helper ends.
  uint32_t live;
};

// Frees the slots of processes that are gone and stores the number of live clients in the
// table's live count word (when it is not 0).
SweepOutcome SweepClients(ClientTable& table);

}  // namespace zp::porthelper
