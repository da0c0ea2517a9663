// The shared-memory channel, for computers where mailslots cannot be used: each end-point
// owns a section "KELVO_ZERAPATH2_%04x.map" of 8192 bytes holding a queue of messages,
// guarded by the mutex "KELVO_ZERAPATH2_%04x.mtx". Writers open the destination's section
// for the duration of one write, then sets the destination's wake event (end_point_wake.h).
// Same computer only.
#pragma once

#include <windows.h>

#include "base/portable/error_numbers.h"
#include "transport/portable/channel.h"

namespace zp {

// Longest wait for another process's mutex; an abandoned mutex counts as acquired.
inline constexpr DWORD kPeerMutexWaitMs = 2000;

class SharedMemoryChannel : public PTChannel {
 public:
  ~SharedMemoryChannel() override;
  int32_t Open(const PTAddress* own) override;
  int32_t Close() override;
  int IsAlive(const PTAddress& address) override;
  int32_t Write(const uint8_t* frame, uint32_t length, const PTAddress& destination) override;
  int32_t Read(uint8_t* buffer, uint32_t length, PTAddress* sender) override;
  int32_t Peek(uint32_t* count, uint32_t* next_size) override;

 private:
  HANDLE section_ = nullptr;
  HANDLE mutex_ = nullptr;
  uint8_t* view_ = nullptr;
  HANDLE wake_ = nullptr;
};

}  // namespace zp
