// Wakes a receiving dispatcher as soon as a frame was written to one of its local
// end-points. Each open end-point owns a named auto-reset event ("Kel%04x.zp2.evt" for a
// mailslot end-point, "KELVO_ZERAPATH2_%04x.evt" for a shared-memory one) that writers on
// this computer set after a successful write. The dispatcher waits on the events of its
// process's end-points with its poll interval as the time-out, so a frame whose writer sets
// no event (another computer, a program without events) is still read at the next poll,
// exactly as when the dispatcher only slept.
//
// Threads: open, close and signal from any thread; WaitForEndPointWake from one thread at a
// time (the dispatcher). A process waits on at most 63 end-points' events; the others are
// polled only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zp {

enum class EndPointClass { kMailslot, kSharedMemory };

// Creates the end-point's event and lists it for the wait: the event, or null when it
// could not be created (the end-point is then polled only).
HANDLE OpenEndPointWake(EndPointClass channel, uint32_t id);
// Takes the event out of the wait and closes it (after the running wait, if any, ends).
void CloseEndPointWake(HANDLE event);
// Sets the event of end-point id on this computer, when it has one.
void SignalEndPointWake(EndPointClass channel, uint32_t id);
// The event of end-point id opened for setting (SetEvent, then CloseHandle), or null when
// the end-point has none or this process sets no events.
HANDLE OpenEndPointWakeToSignal(EndPointClass channel, uint32_t id);
// Returns when an end-point of this process was signalled, the list of events changed, or
// timeout_ms passed.
void WaitForEndPointWake(DWORD timeout_ms);

// Test hook: false makes this process's writers set no events, as a remote sender would.
void SetEndPointWakeSignalling(bool enabled);

}  // namespace zp
