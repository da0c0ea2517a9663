/*
 * Gives each end-point a named auto-reset event whose name is built from the channel class and id,
 * so a writer in another process can wake the reader. WakeList holds the events this process
 * opened and blocks on them, together with its own changed_ event, in WaitForEndPointWake.
 * EndPointWakeCache keeps handles opened to other end-points' events and signals them, evicting
 * the least recently used and the idle ones. SetEndPointWakeSignalling turns off only the
 * signalling side.
 */
#include "transport/win32/end_point_wake.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "transport/win32/everyone_security.h"

namespace zp {
namespace {

void EventName(char* name, size_t size, EndPointClass channel, uint32_t id) {
  if (channel == EndPointClass::kMailslot)
    std::snprintf(name, size, "Kel%04x.zp2.evt", id);
  else
    std::snprintf(name, size, "KELVO_ZERAPATH2_%04x.evt", id);
}

// The events this process waits on. A handle taken out while a wait runs is closed when
// that wait returns, never under it.
class WakeList {
 public:
  void Add(HANDLE event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
    // Wakes a running Wait so that the next call includes the new event.
    if (changed_) SetEvent(changed_);
  }

  void Remove(HANDLE event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.erase(std::remove(events_.begin(), events_.end(), event), events_.end());
    // A running WaitForMultipleObjects may hold this handle, so closing it is put off until the
    // wait returns.
    if (waiting_) {
      retired_.push_back(event);
      if (changed_) SetEvent(changed_);
    } else {
      CloseHandle(event);
    }
  }

  void Wait(DWORD timeout_ms) {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Created on first use as an auto-reset event; if creation fails, Wait just leaves it out.
      if (changed_ == nullptr) changed_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
      if (changed_) handles[count++] = changed_;
      for (HANDLE event : events_) {
        // Only the first MAXIMUM_WAIT_OBJECTS handles, counting changed_, are waited on; the rest
        // are skipped for this wait.
        if (count == MAXIMUM_WAIT_OBJECTS) break;
        handles[count++] = event;
      }
      waiting_ = true;
    }
    if (count == 0)
      Sleep(timeout_ms);
    else
      WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
    std::lock_guard<std::mutex> guard(lock_);
    waiting_ = false;
    for (HANDLE event : retired_) CloseHandle(event);
    retired_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<HANDLE> events_;
  std::vector<HANDLE> retired_;
  HANDLE changed_ = nullptr;
  bool waiting_ = false;
};

// Never destroyed: channels may close after static destructors have run.
WakeList& List() {
  static WakeList* list = new WakeList;
  return *list;
}

std::atomic<bool> g_signalling{true};

}  // namespace

HANDLE OpenEndPointWake(EndPointClass channel, uint32_t id) {
  char name[40];
  EventName(name, sizeof(name), channel, id);
  EveryoneSecurity security(EVENT_ALL_ACCESS);
  // The second argument FALSE makes it auto-reset, so one SetEvent releases a single wait, and it
  // starts unsignalled.
  HANDLE event = CreateEventA(security.get(), FALSE, FALSE, name);
  if (event) List().Add(event);
  return event;
}

void CloseEndPointWake(HANDLE event) {
  if (event) List().Remove(event);
}

HANDLE OpenEndPointWakeToSignal(EndPointClass channel, uint32_t id) {
  if (!g_signalling) return nullptr;
  char name[40];
  EventName(name, sizeof(name), channel, id);
  // Null when signalling is off or no end-point with that id has created its event.
  return OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
}

void WaitForEndPointWake(DWORD timeout_ms) { List().Wait(timeout_ms); }

void EndPointWakeCache::Signal(uint32_t id, DWORD now) {
  if (!g_signalling) return;
  std::lock_guard<std::mutex> guard(lock_);
  for (Kept& k : kept_) {
    if (k.id == id) {
      k.last_use = now;
      SetEvent(k.event);
      return;
    }
  }
  HANDLE event = OpenEndPointWakeToSignal(channel_, id);
  if (event == nullptr) return;
  SetEvent(event);
  if (kept_.size() >= kMaxKeptWakes) {
    size_t oldest = 0;
    for (size_t i = 1; i < kept_.size(); ++i)
      if (now - kept_[i].last_use > now - kept_[oldest].last_use) oldest = i;
    ForgetAt(oldest);
  }
  kept_.push_back({id, event, now});
}

void EndPointWakeCache::ForgetAt(size_t index) {
  CloseHandle(kept_[index].event);
  kept_.erase(kept_.begin() + static_cast<ptrdiff_t>(index));
}

void EndPointWakeCache::Forget(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].id == id) {
      ForgetAt(i);
      return;
    }
  }
}

void EndPointWakeCache::DropIdle(DWORD now) {
  // Gives up instead of blocking when the cache is busy, so the idle entries wait for a later
  // call.
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return;
  // Walking backwards keeps later indices valid while ForgetAt erases.
  for (size_t i = kept_.size(); i-- > 0;)
    if (now - kept_[i].last_use > kKeptWakeIdleMs) ForgetAt(i);
}

void EndPointWakeCache::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Kept& k : kept_) CloseHandle(k.event);
  kept_.clear();
}

size_t EndPointWakeCache::size() {
  std::lock_guard<std::mutex> guard(lock_);
  return kept_.size();
}

void SetEndPointWakeSignalling(bool enabled) { g_signalling = enabled; }

}  // namespace zp
