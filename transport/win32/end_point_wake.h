// Wakes a receiving dispatcher as soon as a frame was written to one of its local
// end-points. Each open end-point owns a named auto-reset event ("Kel%04x.zp2.evt" for a
// mailslot end-point, "KELVO_ZERAPATH2_%04x.evt" for a shared-memory one) that writers on
// this computer set after a successful write (of every frame but an acknowledgement, which
// waits for the reader's next pass). The dispatcher waits on the events of its process's
// end-points with its poll interval as the time-out, so a frame whose writer sets no event
// (another computer, a program without events) is still read at the next poll, exactly as
// when the dispatcher only slept.
//
// Threads: open, close and signal from any thread; WaitForEndPointWake from one thread at a
// time (the dispatcher). A process waits on at most 63 end-points' events; the others are
// polled only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace zp {

enum class EndPointClass { kMailslot, kSharedMemory };

// Creates the end-point's event and lists it for the wait: the event, or null when it
// could not be created (the end-point is then polled only).
HANDLE OpenEndPointWake(EndPointClass channel, uint32_t id);
// Takes the event out of the wait and closes it (after the running wait, if any, ends).
void CloseEndPointWake(HANDLE event);
// The event of end-point id opened for setting (SetEvent, then CloseHandle), or null when
// the end-point has none or this process sets no events.
HANDLE OpenEndPointWakeToSignal(EndPointClass channel, uint32_t id);
// Returns when an end-point of this process was signalled, the list of events changed, or
// timeout_ms passed.
void WaitForEndPointWake(DWORD timeout_ms);

// Test hook: false makes this process's writers set no events, as a remote sender would.
void SetEndPointWakeSignalling(bool enabled);

// A writer's opened events of the end-points it writes to, so that a write sets the event
// without opening and closing it. Holding an event never makes an end-point look alive:
// the writer learns that from its channel, and forgets the event of a destination that is
// gone. An end-point opened again on the same id creates the same named event, which a held
// handle still sets. At most kMaxKeptWakes events are kept; one unused for kKeptWakeIdleMs
// is closed at the next DropIdle.
inline constexpr size_t kMaxKeptWakes = 8;
inline constexpr DWORD kKeptWakeIdleMs = 200;

class EndPointWakeCache {
 public:
  explicit EndPointWakeCache(EndPointClass channel) : channel_(channel) {}
  ~EndPointWakeCache() { Clear(); }
  EndPointWakeCache(const EndPointWakeCache&) = delete;
  EndPointWakeCache& operator=(const EndPointWakeCache&) = delete;

  // Sets the event of end-point id, opening it when it is not kept yet.
  void Signal(uint32_t id, DWORD now);
  // Closes the kept event of end-point id (a destination found gone).
  void Forget(uint32_t id);
  // Closes events unused for longer than kKeptWakeIdleMs; skipped while another thread
  // uses the cache.
  void DropIdle(DWORD now);
  void Clear();
  size_t size();

 private:
  struct Kept {
    uint32_t id;
    HANDLE event;
    DWORD last_use;
  };
  void ForgetAt(size_t index);  // callers hold lock_

  EndPointClass channel_;
  std::mutex lock_;
  std::vector<Kept> kept_;
};

}  // namespace zp
