// The shared-memory channel, for computers where mailslots cannot be used: each end-point
// owns a section "KELVO_ZERAPATH2_%04x.map" of 8192 bytes holding a queue of messages,
// guarded by the mutex "KELVO_ZERAPATH2_%04x.mtx". Same computer only.
//
// Writing: a destination that has a wake event (end_point_wake.h) is written through its
// mutex and section kept open and mapped by the writer; the event is opened for every
// write and set after it, and a destination whose event is gone (its owner closed or ended)
// loses the kept handles. A frame that wakes no reader (an acknowledgement) goes into a
// kept destination without opening the event. A destination without an event is opened
// for the one write, as before events existed. An owner that closes its end-point leaves
// kSectionClosedMagic in its section, so a writer still holding it sees the end-point gone
// (error 2). Kept handles unused for kPeerIdleMs are closed at the next peek, so a writer
// keeps an ended end-point's section alive at most that long after its last write to it,
// and an end-point opened on a fixed id whose section is still held but marked closed
// takes that section over instead of failing with -183.
//
// Reading: a peek that finds messages in the own section moves all of them out at once, so
// the mutex is taken once per batch rather than twice per message; a peek that finds the
// section's count at zero does not take the mutex (a writer that is appending meanwhile
// sets the event after releasing the mutex, or is read at the next poll).
#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

#include "base/portable/error_numbers.h"
#include "transport/portable/channel.h"

namespace zp {

// Longest wait for another process's mutex; an abandoned mutex counts as acquired.
inline constexpr DWORD kPeerMutexWaitMs = 2000;
// Kept destination handles are closed after this long without a write.
inline constexpr DWORD kPeerIdleMs = 200;
// Destinations whose handles are kept at once; the least recently written one makes room.
inline constexpr size_t kMaxKeptPeers = 8;

class SharedMemoryChannel : public PTChannel {
 public:
  ~SharedMemoryChannel() override;
  int32_t Open(const PTAddress* own) override;
  int32_t Close() override;
  int IsAlive(const PTAddress& address) override;
  int32_t Write(const uint8_t* frame, uint32_t length, const PTAddress& destination,
                bool wake_reader) override;
  int32_t Read(uint8_t* buffer, uint32_t length, PTAddress* sender) override;
  int32_t Peek(uint32_t* count, uint32_t* next_size) override;

 private:
  // A destination's mutex and mapped section, kept between writes.
  struct Peer {
    uint32_t id = 0;
    HANDLE mutex = nullptr;
    HANDLE section = nullptr;
    uint8_t* view = nullptr;
    DWORD last_write = 0;
  };
  // With section_ naming an existing section of id: maps it and makes it this end-point's
  // when its owner has closed it.
  bool TakeOverClosedSection(uint32_t id);
  int32_t OpenPeer(uint32_t id, Peer* peer);
  static void ClosePeer(Peer& peer);
  void DropPeer(uint32_t id);      // callers hold peers_lock_
  void DropIdlePeers(DWORD now);   // callers hold peers_lock_
  void DropAllPeers();
  // Writes one frame into an opened destination; the result of Write.
  int32_t WriteInto(const Peer& peer, const uint8_t* frame, uint32_t length);
  // Moves the messages waiting in the own section into inbox_ under one hold of the mutex;
  // false when none waits.
  bool TakeWaiting();

  std::mutex peers_lock_;
  std::vector<Peer> peers_;
  HANDLE section_ = nullptr;
  HANDLE mutex_ = nullptr;
  uint8_t* view_ = nullptr;
  HANDLE wake_ = nullptr;
  // The messages taken from the own section and not read yet, as a queue of the section's
  // layout; only the dispatcher's peeks and reads touch it.
  std::vector<uint8_t> inbox_;
};

}  // namespace zp
