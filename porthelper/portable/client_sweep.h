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

// The client table as the sweep sees it. Each call that reads or writes a word takes the
// table's lock for that word only, so that the lock is never held while a process is
// looked at.
class ClientTable {
 public:
  virtual ~ClientTable() = default;
  virtual uint32_t ReadSlot(int slot) = 0;
  // Sets the slot to 0 when it still holds process_id.
  virtual void ClearSlotIfStill(int slot, uint32_t process_id) = 0;
  virtual void StoreLiveCount(uint32_t count) = 0;
  // True when the process exists and has not ended.
  virtual bool IsAlive(uint32_t process_id) = 0;
};

// Frees the slots of processes that are gone. Returns the number of live clients; when it
// is not 0 it is also stored in the table's live count word (0 means: the helper ends).
uint32_t SweepClients(ClientTable& table);

}  // namespace zp::porthelper
