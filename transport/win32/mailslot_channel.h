// The mailslot channel: each end-point reads its own mailslot "\\.\mailslot\Kel%04x.zp2";
// a datagram is the sender's address (20 bytes) followed by the frame. Reaches other
// computers, where a datagram holds at most 400 bytes. A local write also sets the
// destination's wake event (end_point_wake.h), kept open between writes.
//
// A local destination's mailslot is opened for every write and closed after it: a process
// that holds a mailslot open for writing keeps it in existence after its owner has closed
// it (writes to it then succeed and are lost, and the owner cannot create it again), so
// the open is what tells a writer that the end-point is gone.
//
// Reading: a peek reads the next datagram ahead and holds it for the next read, so a frame
// costs one read of the mailslot instead of a query and a read; a peek reports at most one
// frame waiting.
#pragma once

#include <windows.h>

#include <vector>

#include "transport/portable/channel.h"
#include "transport/win32/end_point_wake.h"

namespace zp {

inline constexpr uint32_t kMailslotMaxMessage = 10240;
inline constexpr uint32_t kRemoteDatagramLimit = 400;
inline constexpr uint32_t kAddressSize = 20;

// The probe that decides the channel class: true when a mailslot can be created, written and
// read on this computer. A probe mailslot that exists already (another process probing at
// the same moment) counts as success, so both pick the same class.
bool IsMailslotUsable();

class MailslotChannel : public PTChannel {
 public:
  ~MailslotChannel() override;
  int32_t Open(const PTAddress* own) override;
  int32_t Close() override;
  int IsAlive(const PTAddress& address) override;
  int32_t Write(const uint8_t* frame, uint32_t length, const PTAddress& destination,
                bool wake_reader) override;
  int32_t Read(uint8_t* buffer, uint32_t length, PTAddress* sender) override;
  int32_t Peek(uint32_t* count, uint32_t* next_size) override;

 private:
  void CloseDestination();
  // Reads the next datagram that can be a frame into read_buffer_ (held_ its length): 1 when
  // one is held, 0 when none waits, or a negative error of the mailslot.
  int32_t ReadAhead();

  HANDLE destination_handle_ = INVALID_HANDLE_VALUE;
  HANDLE mailslot_ = INVALID_HANDLE_VALUE;
  HANDLE wake_ = nullptr;
  EndPointWakeCache wakes_{EndPointClass::kMailslot};
  PTAddress destination_{};
  std::vector<uint8_t> write_buffer_;
  std::vector<uint8_t> read_buffer_;
  uint32_t held_ = 0;
};

}  // namespace zp
