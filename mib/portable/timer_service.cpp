/*
 * Runs up to 100 one-shot timers in fixed slots, where a slot with id 0 is free. Start turns a
 * duration into a tick count and gives the timer an id. Tick counts each live slot down, frees a
 * slot that reaches zero and then runs its callback. live_ holds the number of running timers and
 * lets Tick stop its walk early.
 */
#include "mib/portable/timer_service.h"

#include "contracts/portable/mib_types.h"

namespace zp {

TimerService::TimerService() : slots_(kTimerSlots, Slot{0, 0, nullptr, 0}) {}

bool TimerService::IdInUse(uint16_t id) const {
  for (const Slot& s : slots_)
    if (s.id == id) return true;
  return false;
}

int32_t TimerService::Start(uint16_t* id, uint32_t milliseconds, TimerCallback callback,
                            uintptr_t user) {
  // Every failure uses the same code, whether the argument was bad or no slot was free.
  if (!id || milliseconds == 0 || !callback) return kMibNotRunning;
  Slot* free_slot = nullptr;
  for (Slot& s : slots_) {
    if (s.id == 0) {
      free_slot = &s;
      break;
    }
  }
  if (!free_slot) return kMibNotRunning;
  // With fewer live timers than ids this ends; an old timer keeps its id to the end.
  while (IdInUse(next_id_)) next_id_ = next_id_ == 0xFFFF ? 1 : next_id_ + 1;
  *free_slot = Slot{next_id_, milliseconds / kTickMilliseconds + 1, callback, user};
  *id = next_id_;
  next_id_ = next_id_ == 0xFFFF ? 1 : next_id_ + 1;
  ++live_;
  return kMibOk;
}

int32_t TimerService::Stop(uint16_t id) {
  if (id == 0) return kMibNotRunning;
  for (Slot& s : slots_) {
    if (s.id == id) {
      s = Slot{0, 0, nullptr, 0};
      --live_;
      return kMibOk;
    }
  }
  return kMibNotRunning;
}

void TimerService::Tick() {
  uint16_t passed = 0;
  // passed counts slots that survived this tick; once it reaches live_, no running timers lie
  // further on and the walk ends.
  for (size_t i = 0; i < slots_.size() && passed < live_; ++i) {
    Slot& s = slots_[i];
    if (s.id == 0) continue;
    if (--s.ticks != 0) {
      ++passed;
      continue;
    }
    // The slot is freed before the callback runs, so the callback may start a timer in that same
    // slot.
    Slot fired = s;
    s = Slot{0, 0, nullptr, 0};
    --live_;
    fired.callback(fired.id, fired.user);
  }
}

void TimerService::Clear() {
  for (Slot& s : slots_) s = Slot{0, 0, nullptr, 0};
  live_ = 0;
}

}  // namespace zp
