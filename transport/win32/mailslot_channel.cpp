/*
 * Carries frames as mailslot datagrams, each prefixed by the sender's computer name and id. Open
 * binds the own mailslot through BindEndpoint and opens its wake event. Write opens a local
 * destination for each write and sets its wake event through wakes_, or keeps one remote
 * destination handle open across writes. Peek reads one datagram ahead into read_buffer_, and Read
 * hands that held datagram out, so both share held_. Close releases everything, may run
 * repeatedly, and begins every Open.
 */
#include "transport/win32/mailslot_channel.h"

#include <cstdio>
#include <cstring>

#include "contracts/portable/property_codec.h"
#include "transport/win32/end_point_wake.h"
#include "transport/win32/everyone_security.h"
#include "transport/win32/transport_address.h"

namespace zp {
namespace {

// Datagrams shorter than an address and the shortest frame are never ours.
constexpr uint32_t kShortestDatagram = kAddressSize + 12;

void OwnMailslotName(char* name, size_t size, uint32_t id) {
  std::snprintf(name, size, "\\\\.\\mailslot\\Kel%04x.zp2", id);
}

HANDLE OpenForWriting(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Win32 errors are returned negated, because the channel's results use negative values for
// failures.
int32_t LastError() { return -static_cast<int32_t>(GetLastError()); }

}  // namespace

bool IsMailslotUsable() {
  const char name[] = "\\\\.\\mailslot\\Kelzp2.zp2";
  HANDLE probe = CreateMailslotA(name, kMailslotMaxMessage, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ALREADY_EXISTS;
  bool usable = false;
  HANDLE writer = OpenForWriting(name);
  if (writer != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    // Four bytes are the three characters and their terminator; after 100 ms one or more waiting
    // messages shows the write reached the mailslot.
    if (WriteFile(writer, "abc", 4, &written, nullptr)) {
      Sleep(100);
      DWORD count = 0;
      usable = GetMailslotInfo(probe, nullptr, nullptr, &count, nullptr) && count >= 1;
    }
    CloseHandle(writer);
  }
  CloseHandle(probe);
  return usable;
}

MailslotChannel::~MailslotChannel() { Close(); }

int32_t MailslotChannel::Open(const PTAddress* own) {
  Close();
  bool automatic = false;
  own_ = ChannelOwnAddress(own, &automatic);
  EveryoneSecurity security(GENERIC_READ | GENERIC_WRITE);
  const int32_t result = BindEndpoint(own_, automatic, [&](uint32_t id) -> uint32_t {
    char name[64];
    OwnMailslotName(name, sizeof(name), id);
    // Each try overwrites mailslot_; a failed try leaves INVALID_HANDLE_VALUE, so after binding it
    // holds the mailslot of the id bound.
    mailslot_ = CreateMailslotA(name, kMailslotMaxMessage, 0, security.get());
    return mailslot_ != INVALID_HANDLE_VALUE ? 0 : GetLastError();
  });
  if (result < 0) return result;
  wake_ = OpenEndPointWake(EndPointClass::kMailslot, own_.id);
  return static_cast<int32_t>(own_.id);
}

void MailslotChannel::CloseDestination() {
  if (destination_handle_ != INVALID_HANDLE_VALUE) CloseHandle(destination_handle_);
  destination_handle_ = INVALID_HANDLE_VALUE;
  destination_ = PTAddress{};
}

int32_t MailslotChannel::Close() {
  CloseDestination();
  wakes_.Clear();
  CloseEndPointWake(wake_);
  wake_ = nullptr;
  if (mailslot_ != INVALID_HANDLE_VALUE) CloseHandle(mailslot_);
  mailslot_ = INVALID_HANDLE_VALUE;
  write_buffer_.clear();
  // shrink_to_fit gives back the buffers of up to 10 KB while the channel is closed.
  write_buffer_.shrink_to_fit();
  read_buffer_.clear();
  read_buffer_.shrink_to_fit();
  // A datagram read ahead is dropped together with the mailslot it came from.
  held_ = 0;
  return 0;
}

int MailslotChannel::IsAlive(const PTAddress& address) {
  // A mailslot on another computer cannot be opened to probe it, so a remote end-point always
  // counts as alive.
  if (!IsOwnComputer(address.computer)) return 1;
  char name[64];
  OwnMailslotName(name, sizeof(name), address.id);
  HANDLE h = OpenForWriting(name);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}

int32_t MailslotChannel::Write(const uint8_t* frame, uint32_t length,
                               const PTAddress& destination, bool wake_reader) {
  const bool local = IsOwnComputer(destination.computer);
  // Computed in 64 bits so that a length near 4 GB plus 20 cannot wrap below the limit; a local
  // frame may have at most 10220 bytes, a remote one 380.
  const uint64_t datagram = static_cast<uint64_t>(length) + kAddressSize;
  // Checked before anything is opened: the mailslot would refuse or cut a longer one.
  if (datagram > (local ? kMailslotMaxMessage : kRemoteDatagramLimit)) return -kErrorTooLargeForChannel;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (local) {
    char name[64];
    OwnMailslotName(name, sizeof(name), destination.id);
    h = OpenForWriting(name);
    if (h == INVALID_HANDLE_VALUE) {
      const int32_t result = LastError();
      wakes_.Forget(destination.id);  // gone: its event is not kept
      return result;
    }
  } else {
    // Only one remote destination is kept; writing to a different one closes the kept handle
    // first.
    if (destination_handle_ == INVALID_HANDLE_VALUE || !(destination == destination_)) {
      CloseDestination();
      char name[64];
      // One byte longer than the field, so the name is terminated even when all 16 bytes are used.
      char computer[sizeof(destination.computer) + 1] = {};
      std::memcpy(computer, destination.computer, sizeof(destination.computer));
      std::snprintf(name, sizeof(name), "\\\\%s\\mailslot\\Kel%04x.zp2", computer, destination.id);
      destination_handle_ = OpenForWriting(name);
      if (destination_handle_ == INVALID_HANDLE_VALUE) return LastError();
      destination_ = destination;
    }
    h = destination_handle_;
  }
  // Layout: bytes 0 to 15 the own computer name, 16 to 19 the id little-endian, the frame from
  // byte 20.
  write_buffer_.resize(static_cast<size_t>(datagram));
  std::memcpy(write_buffer_.data(), own_.computer, sizeof(own_.computer));
  StoreLe32(write_buffer_.data() + 16, own_.id);
  std::memcpy(write_buffer_.data() + kAddressSize, frame, length);
  DWORD written = 0;
  const BOOL ok = WriteFile(h, write_buffer_.data(), static_cast<DWORD>(datagram), &written, nullptr);
  const int32_t result = ok ? static_cast<int32_t>(length) : LastError();
  if (local) {
    CloseHandle(h);
    // The event is set only after a successful write, so a reader is never woken for a datagram
    // that did not arrive.
    if (ok && wake_reader) wakes_.Signal(destination.id, GetTickCount());
  } else if (!ok) {
    // A failed remote write drops the kept handle, so the next write opens the path again.
    CloseDestination();
  }
  return result;
}

int32_t MailslotChannel::ReadAhead() {
  if (held_ > 0) return 1;
  // One byte over the largest datagram, so a datagram longer than the limit is read whole and then
  // dropped by the size check below.
  read_buffer_.resize(kMailslotMaxMessage + 1);
  // Datagrams too short or too long to be frames are read and dropped, so they cannot
  // block the ones behind them.
  for (int dropped = 0; dropped < 16; ++dropped) {
    DWORD read = 0;
    // The mailslot was created with a read time-out of 0, so an empty mailslot makes ReadFile
    // return at once with ERROR_SEM_TIMEOUT.
    if (!ReadFile(mailslot_, read_buffer_.data(), static_cast<DWORD>(read_buffer_.size()), &read,
                  nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_MORE_DATA) continue;
      if (error == ERROR_SEM_TIMEOUT) return 0;  // nothing waits
      // Any other failure is the mailslot's only when it cannot be queried either.
      return GetMailslotInfo(mailslot_, nullptr, nullptr, nullptr, nullptr) ? 0 : LastError();
    }
    // The shortest accepted datagram is 32 bytes: a 31-byte one is dropped, while a 32-byte one is
    // held with a 12-byte frame. After 16 dropped datagrams the rest wait for the next peek.
    if (read >= kShortestDatagram && read <= kMailslotMaxMessage) {
      held_ = read;
      return 1;
    }
  }
  return 0;
}

int32_t MailslotChannel::Peek(uint32_t* count, uint32_t* next_size) {
  *count = 0;
  *next_size = 0;
  if (mailslot_ == INVALID_HANDLE_VALUE) return -kErrorInvalidParameter;
  // Peek runs on each poll of the dispatcher, so idle kept events are closed here.
  wakes_.DropIdle(GetTickCount());
  const int32_t result = ReadAhead();
  // Nothing waiting (0) or a negative error passes straight through, with count and size left at
  // 0.
  if (result <= 0) return result;
  *count = 1;
  *next_size = held_ - kAddressSize;
  return 0;
}

int32_t MailslotChannel::Read(uint8_t* buffer, uint32_t length, PTAddress* sender) {
  if (mailslot_ == INVALID_HANDLE_VALUE) return -kErrorInvalidParameter;
  const int32_t result = ReadAhead();
  if (result <= 0) return result;
  const uint32_t frame = held_ - kAddressSize;
  if (frame > length) return -kErrorBufferTooSmall;  // stays held
  std::memcpy(sender->computer, read_buffer_.data(), sizeof(sender->computer));
  // Any program may write to the mailslot, so the sender's name is forced to be terminated.
  sender->computer[sizeof(sender->computer) - 1] = '\0';
  sender->id = LoadLe32(read_buffer_.data() + 16);
  std::memcpy(buffer, read_buffer_.data() + kAddressSize, frame);
  // Clearing held_ lets the next ReadAhead read a new datagram.
  held_ = 0;
  return static_cast<int32_t>(frame);
}

}  // namespace zp
