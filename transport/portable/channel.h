// A transport channel: moves whole datagrams, each tagged with the sender's address, to the
// end-point of another process. The mailslot and shared-memory channels implement it in
// transport/win32; the tests use in-memory ones. A socket owns exactly one channel.
#pragma once

#include <cstdint>

#include "base/portable/error_numbers.h"
#include "contracts/portable/message_types.h"

namespace zp {


using PTReaderCallback = void (*)(void* context);

class PTChannel {
 public:
  virtual ~PTChannel() = default;
  // Binds the own end-point (null or id 0: the computer name and an automatic id).
  // Returns the end-point id or a negative error.
  virtual int32_t Open(const PTAddress* own) = 0;
  virtual int32_t Close() = 0;
  // 1 when the end-point exists, else 0.
  virtual int IsAlive(const PTAddress& address) = 0;
  // Sends one frame; the frame length or a negative error (-1743 when too large for the
  // channel, checked before anything is opened or written). wake_reader false: the reader
  // need not see the frame before its next poll (an acknowledgement), so a channel that can
  // wake a reader on this computer leaves it waiting.
  virtual int32_t Write(const uint8_t* frame, uint32_t length, const PTAddress& destination,
                        bool wake_reader) = 0;
  // Takes the next frame: its length, 0 when nothing waits, or a negative error.
  virtual int32_t Read(uint8_t* buffer, uint32_t length, PTAddress* sender) = 0;
  // Records a receive callback; nothing installs one, sockets peek and read.
  virtual int32_t SetReader(PTReaderCallback callback, void* context) {
    reader_ = callback;
    reader_context_ = context;
    return 0;
  }
  // Frames waiting (0 or more) and the size of the next.
  virtual int32_t Peek(uint32_t* count, uint32_t* next_size) = 0;
  virtual int32_t GetAddress(PTAddress* address) {
    *address = own_;
    return 0;
  }
  virtual int IsSameEndPoint(const PTChannel& other) { return own_ == other.own_ ? 1 : 0; }

 protected:
  PTAddress own_{};
  PTReaderCallback reader_ = nullptr;
  void* reader_context_ = nullptr;
};

}  // namespace zp
