// One-shot timers on one periodic 200 ms tick. The window that owns the library drives
// Tick() from its timer message; every expiry calls its callback on that same thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zp {

using TimerCallback = void (*)(uint16_t timer_id, uintptr_t user);

// What the session layer needs of timers; the timer service below is the library's.
class OneShotTimers {
 public:
  virtual ~OneShotTimers() = default;
  // Writes a nonzero id; 0 or a negative result code.
  virtual int32_t Start(uint16_t* id, uint32_t milliseconds, TimerCallback callback,
                        uintptr_t user) = 0;
  virtual int32_t Stop(uint16_t id) = 0;
};

inline constexpr uint32_t kTickMilliseconds = 200;
// One slot per request slot of the session layer (100), so a message that went out always
// gets its response timer.
inline constexpr size_t kTimerSlots = 100;

class TimerService : public OneShotTimers {
 public:
  TimerService();
  // A timer of t ms fires on the (t / 200 + 1)-th tick. Ids run 1..0xFFFF, never 0, and
  // skip ids still in use. Fails (0x80000000) for a null out pointer or callback, 0 ms, or
  // when every slot is taken.
  int32_t Start(uint16_t* id, uint32_t milliseconds, TimerCallback callback,
                uintptr_t user) override;
  // Fails (0x80000000) for id 0 or an id not running.
  int32_t Stop(uint16_t id) override;
  // One 200 ms tick: expired slots are freed, then their callbacks run. A timer started by
  // a callback is not ticked in the same walk.
  void Tick();
  // Forgets every timer (library shutdown).
  void Clear();
  uint16_t live() const { return live_; }

 private:
  struct Slot {
    uint16_t id;
    uint32_t ticks;
    TimerCallback callback;
    uintptr_t user;
  };
  bool IdInUse(uint16_t id) const;
  std::vector<Slot> slots_;
  uint16_t live_ = 0;
  uint16_t next_id_ = 1;
};

}  // namespace zp
