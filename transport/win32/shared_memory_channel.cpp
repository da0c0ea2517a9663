/*
 * Carries frames through per-end-point shared-memory sections, each holding a queue guarded by a
 * named mutex. Open creates the own section and mutex, or takes over a closed section, and then
 * opens the wake event. Write appends to a destination's queue through Peer handles kept in peers_
 * under peers_lock_; opening the destination's wake event decides whether to keep those handles.
 * Peek and Read move the own queue's messages into inbox_ in one batch and serve them from there.
 * Close marks the section closed before unmapping it, so writers still holding it see the
 * end-point gone.
 */
#include "transport/win32/shared_memory_channel.h"

#include <atomic>
#include <cstdio>

#include "transport/portable/section_queue.h"
#include "base/win32/error_text.h"
#include "transport/win32/end_point_wake.h"
#include "transport/win32/everyone_security.h"
#include "base/win32/os_info.h"
#include "transport/win32/transport_address.h"

namespace zp {
namespace {

void SectionName(char* name, size_t size, uint32_t id) {
  std::snprintf(name, size, "KELVO_ZERAPATH2_%04x.map", id);
}
void MutexName(char* name, size_t size, uint32_t id) {
  std::snprintf(name, size, "KELVO_ZERAPATH2_%04x.mtx", id);
}

int32_t LastError() { return -static_cast<int32_t>(GetLastError()); }

bool Acquire(HANDLE mutex) {
  // A wait of WAIT_ABANDONED means the holder ended and ownership passed to this thread, so the
  // caller still releases the mutex as usual.
  const DWORD r = WaitForSingleObject(mutex, kPeerMutexWaitMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

}  // namespace

SharedMemoryChannel::~SharedMemoryChannel() { Close(); }

int32_t SharedMemoryChannel::Open(const PTAddress* own) {
  Close();
  bool automatic = false;
  own_ = ChannelOwnAddress(own, &automatic);
  EveryoneSecurity section_security(GENERIC_READ | GENERIC_WRITE);
  const int32_t bound = BindEndpoint(own_, automatic, [&](uint32_t id) -> uint32_t {
    char name[64];
    SectionName(name, sizeof(name), id);
    section_ = CreateFileMappingA(INVALID_HANDLE_VALUE, section_security.get(), PAGE_READWRITE, 0,
                                  kSectionSize, name);
    // Read at once, before CloseHandle below can change the last error.
    const DWORD error = GetLastError();
    if (section_ != nullptr && error != ERROR_ALREADY_EXISTS) return 0;
    // An existing section counts as taken for an automatic id, which moves on to the next id. A
    // given id may reuse the section only when its owner marked it closed.
    if (section_ != nullptr && !automatic && TakeOverClosedSection(id)) return 0;
    if (section_ != nullptr) CloseHandle(section_);
    section_ = nullptr;
    return error;
  });
  if (bound < 0) return bound;
  // A taken-over section leaves view_ and mutex_ already set, so mapping and mutex creation are
  // skipped for it.
  if (view_ == nullptr) {  // a new section (a taken-over one is mapped and ready)
    view_ = static_cast<uint8_t*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, kSectionSize));
    if (view_ == nullptr) {
      const int32_t result = LastError();
      Close();
      return result;
    }
    InitSectionQueue(view_);
  }
  EveryoneSecurity mutex_security(MUTEX_ALL_ACCESS);
  char name[64];
  MutexName(name, sizeof(name), own_.id);
  if (mutex_ == nullptr) mutex_ = CreateMutexA(mutex_security.get(), FALSE, name);
  if (mutex_ == nullptr) {
    const int32_t result = LastError();
    Close();
    return result;
  }
  wake_ = OpenEndPointWake(EndPointClass::kSharedMemory, own_.id);
  return static_cast<int32_t>(own_.id);
}

bool SharedMemoryChannel::TakeOverClosedSection(uint32_t id) {
  char name[64];
  MutexName(name, sizeof(name), id);
  EveryoneSecurity mutex_security(MUTEX_ALL_ACCESS);
  // The mutex writers use for appending, so the check for a closed section and its reset cannot
  // interleave with an append.
  mutex_ = CreateMutexA(mutex_security.get(), FALSE, name);
  view_ = static_cast<uint8_t*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, kSectionSize));
  bool taken = false;
  if (mutex_ && view_ && Acquire(mutex_)) {
    // Only a section marked closed is reset and taken; one still used by a live owner is left
    // alone, and Open fails with the creation error 183.
    taken = IsSectionClosed(view_);
    if (taken) InitSectionQueue(view_);
    ReleaseMutex(mutex_);
  }
  if (taken) return true;
  // The fields return to null, so the caller's cleanup and Open's null checks see no half-opened
  // state.
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
  return false;
}

int32_t SharedMemoryChannel::Close() {
  DropAllPeers();
  // Writers that keep this section open learn from the magic that the end-point is gone.
  if (view_ && mutex_ && Acquire(mutex_)) {
    MarkSectionClosed(view_);
    ReleaseMutex(mutex_);
  }
  CloseEndPointWake(wake_);
  wake_ = nullptr;
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  inbox_.clear();
  if (section_) CloseHandle(section_);
  section_ = nullptr;
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
  return 0;
}

int SharedMemoryChannel::IsAlive(const PTAddress& address) {
  {
    // Handles this channel keeps must not make the end-point look alive.
    std::lock_guard<std::mutex> guard(peers_lock_);
    // Closing kept handles before the probe means the open below succeeds only when the section
    // exists apart from this channel's handles.
    DropPeer(address.id);
  }
  char name[64];
  SectionName(name, sizeof(name), address.id);
  HANDLE h = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (h) {
    void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, kSectionSize);
    const bool closed = view && IsSectionClosed(static_cast<const uint8_t*>(view));
    if (view) UnmapViewOfFile(view);
    CloseHandle(h);
    // A section that opens but is marked closed belongs to an owner that closed while others still
    // held it; that counts as gone.
    if (!closed) return 1;
  }
  char trace[80];
  // %.15s caps the name at 15 characters, since the computer field need not be terminated.
  std::snprintf(trace, sizeof(trace), "PTTransport::(%.15s.%x) IsInvalid\n", address.computer,
                address.id);
  TraceOut(trace);
  return 0;
}

int32_t SharedMemoryChannel::OpenPeer(uint32_t id, Peer* peer) {
  char name[64];
  MutexName(name, sizeof(name), id);
  const DWORD access = GetOSType() == 2 ? SYNCHRONIZE : MUTEX_ALL_ACCESS;
  peer->id = id;
  peer->mutex = OpenMutexA(access, FALSE, name);
  if (peer->mutex == nullptr) return LastError();
  SectionName(name, sizeof(name), id);
  peer->section = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (peer->section)
    peer->view = static_cast<uint8_t*>(MapViewOfFile(peer->section, FILE_MAP_WRITE, 0, 0, kSectionSize));
  // view stays null when the section did not open as well as when mapping failed, so this one
  // check covers both cases.
  if (peer->view == nullptr) {
    const int32_t result = LastError();
    ClosePeer(*peer);
    return result;
  }
  return 0;
}

void SharedMemoryChannel::ClosePeer(Peer& peer) {
  if (peer.view) UnmapViewOfFile(peer.view);
  if (peer.section) CloseHandle(peer.section);
  if (peer.mutex) CloseHandle(peer.mutex);
  // Resetting to defaults makes a second ClosePeer on the same Peer close nothing.
  peer = Peer{};
}

void SharedMemoryChannel::DropPeer(uint32_t id) {
  // Write adds a destination only when none with its id is kept, so ids are unique here and the
  // first match is the only one.
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (peers_[i].id == id) {
      ClosePeer(peers_[i]);
      peers_.erase(peers_.begin() + i);
      return;
    }
  }
}

void SharedMemoryChannel::DropIdlePeers(DWORD now) {
  // Walks backward, so erasing an element does not skip the one after it.
  for (size_t i = peers_.size(); i-- > 0;) {
    // Unsigned subtraction gives the age even across tick wrap-around: last_write 0xFFFFFF00 and
    // now 0x40 give 0x140, that is 320 ms, which is over 200, so the peer is dropped.
    if (now - peers_[i].last_write > kPeerIdleMs) {
      ClosePeer(peers_[i]);
      peers_.erase(peers_.begin() + i);
    }
  }
}

void SharedMemoryChannel::DropAllPeers() {
  std::lock_guard<std::mutex> guard(peers_lock_);
  for (Peer& peer : peers_) ClosePeer(peer);
  peers_.clear();
}

int32_t SharedMemoryChannel::WriteInto(const Peer& peer, const uint8_t* frame, uint32_t length) {
  if (!Acquire(peer.mutex)) return -kErrorTimeout;
  int32_t result = static_cast<int32_t>(length);
  if (IsSectionClosed(peer.view))
    result = -kErrorNotFound;  // its owner has closed it
  else
    AppendToSectionQueue(peer.view, own_, frame, length);  // full: dropped, resends take over
  ReleaseMutex(peer.mutex);
  return result;
}

int32_t SharedMemoryChannel::Write(const uint8_t* frame, uint32_t length,
                                   const PTAddress& destination, bool wake_reader) {
  // A frame that no section can hold is refused before anything is opened.
  if (length > kSectionMaxFrame) return -kErrorTooLargeForChannel;
  // Held for the whole write, so Peek's DropIdlePeers cannot close the Peer being written.
  std::lock_guard<std::mutex> guard(peers_lock_);
  Peer* peer = nullptr;
  for (Peer& p : peers_)
    if (p.id == destination.id) peer = &p;
  // A frame that wakes no one goes into a kept destination without opening its event.
  const bool needs_event = wake_reader || peer == nullptr;
  HANDLE wake = needs_event
                    ? OpenEndPointWakeToSignal(EndPointClass::kSharedMemory, destination.id)
                    : nullptr;
  if (needs_event && wake == nullptr) {
    // No event: the end-point is gone or sets none; open it for this write only.
    if (peer) DropPeer(destination.id);
    Peer once;
    int32_t result = OpenPeer(destination.id, &once);
    if (result == 0) result = WriteInto(once, frame, length);
    ClosePeer(once);
    return result;
  }
  if (peer == nullptr) {
    if (peers_.size() >= kMaxKeptPeers) {
      // now minus last_write is each peer's age; the oldest peer is dropped, so no more than
      // kMaxKeptPeers are kept.
      size_t oldest = 0;
      const DWORD now = GetTickCount();
      for (size_t i = 1; i < peers_.size(); ++i)
        if (now - peers_[i].last_write > now - peers_[oldest].last_write) oldest = i;
      DropPeer(peers_[oldest].id);
    }
    Peer fresh;
    const int32_t opened = OpenPeer(destination.id, &fresh);
    if (opened < 0) {
      if (wake) CloseHandle(wake);
      return opened;
    }
    peers_.push_back(fresh);
    // peer points into peers_. It stays valid until DropPeer below erases it, and it is not used
    // after that.
    peer = &peers_.back();
  }
  peer->last_write = GetTickCount();
  int32_t result = WriteInto(*peer, frame, length);
  if (result == -kErrorNotFound) {
    // The kept section was closed by its owner; a new owner may hold the name by now.
    DropPeer(destination.id);
    Peer once;
    result = OpenPeer(destination.id, &once);
    if (result == 0) result = WriteInto(once, frame, length);
    ClosePeer(once);
  }
  if (wake) {
    // The event is set after WriteInto released the mutex, so a woken reader can take the mutex at
    // once.
    if (result >= 0 && wake_reader) SetEvent(wake);
    CloseHandle(wake);
  }
  return result;
}

bool SharedMemoryChannel::TakeWaiting() {
  if (inbox_.empty()) {
    // Allocated at the section's full size and laid out as an empty queue, so the same queue
    // routines work on the copy as on the section.
    inbox_.resize(kSectionSize);
    InitSectionQueue(inbox_.data());
  }
  uint32_t count = 0, size = 0;
  PeekSectionQueue(inbox_.data(), &count, &size);
  // Messages left from the previous batch are served before the section is looked at again.
  if (count > 0) return true;
  // The count word alone, read without the mutex: zero means nothing to take. It decides no
  // more than whether to look; the take copies the section once and uses only the copy.
  if (std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(view_ + 12))
          .load(std::memory_order_acquire) == 0)
    return false;
  if (!Acquire(mutex_)) return false;
  // Moves every waiting message at once, clearing the section's queue; count is the number moved.
  count = TakeSectionQueue(view_, inbox_.data());
  ReleaseMutex(mutex_);
  return count > 0;
}

int32_t SharedMemoryChannel::Peek(uint32_t* count, uint32_t* next_size) {
  *count = 0;
  *next_size = 0;
  if (view_ == nullptr) return -kErrorInvalidParameter;
  // When a writer holds peers_lock_, idle peers wait for a later peek instead of stalling the
  // dispatcher.
  if (peers_lock_.try_lock()) {
    DropIdlePeers(GetTickCount());
    peers_lock_.unlock();
  }
  // The result is 0 even when nothing waits; a count of 0 reports the empty queue.
  if (TakeWaiting()) PeekSectionQueue(inbox_.data(), count, next_size);
  return 0;
}

int32_t SharedMemoryChannel::Read(uint8_t* buffer, uint32_t length, PTAddress* sender) {
  if (view_ == nullptr) return -kErrorInvalidParameter;
  // Nothing waiting returns 0, as the mailslot channel's Read does.
  if (!TakeWaiting()) return 0;
  return ReadSectionQueue(inbox_.data(), buffer, length, sender);
}

}  // namespace zp
