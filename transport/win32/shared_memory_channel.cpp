#include "transport/win32/shared_memory_channel.h"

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
    const DWORD error = GetLastError();
    if (section_ != nullptr && error != ERROR_ALREADY_EXISTS) return 0;
    if (section_ != nullptr) CloseHandle(section_);
    section_ = nullptr;
    return error;
  });
  if (bound < 0) return bound;
  view_ = static_cast<uint8_t*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, kSectionSize));
  if (view_ == nullptr) {
    const int32_t result = LastError();
    Close();
    return result;
  }
  InitSectionQueue(view_);
  EveryoneSecurity mutex_security(MUTEX_ALL_ACCESS);
  char name[64];
  MutexName(name, sizeof(name), own_.id);
  mutex_ = CreateMutexA(mutex_security.get(), FALSE, name);
  if (mutex_ == nullptr) {
    const int32_t result = LastError();
    Close();
    return result;
  }
  wake_ = OpenEndPointWake(EndPointClass::kSharedMemory, own_.id);
  return static_cast<int32_t>(own_.id);
}

int32_t SharedMemoryChannel::Close() {
  CloseEndPointWake(wake_);
  wake_ = nullptr;
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  if (section_) CloseHandle(section_);
  section_ = nullptr;
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
  return 0;
}

int SharedMemoryChannel::IsAlive(const PTAddress& address) {
  char name[64];
  SectionName(name, sizeof(name), address.id);
  HANDLE h = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (h) {
    CloseHandle(h);
    return 1;
  }
  char trace[80];
  std::snprintf(trace, sizeof(trace), "PTTransport::(%.15s.%x) IsInvalid\n", address.computer,
                address.id);
  TraceOut(trace);
  return 0;
}

int32_t SharedMemoryChannel::Write(const uint8_t* frame, uint32_t length,
                                   const PTAddress& destination) {
  // A frame that no section can hold is refused before anything is opened.
  if (length > kSectionMaxFrame) return -kErrorTooLargeForChannel;
  char name[64];
  MutexName(name, sizeof(name), destination.id);
  const DWORD access = GetOSType() == 2 ? SYNCHRONIZE : MUTEX_ALL_ACCESS;
  HANDLE mutex = OpenMutexA(access, FALSE, name);
  if (mutex == nullptr) return LastError();
  if (!Acquire(mutex)) {
    CloseHandle(mutex);
    return -kErrorTimeout;
  }
  int32_t result = static_cast<int32_t>(length);
  SectionName(name, sizeof(name), destination.id);
  HANDLE section = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  void* view = section ? MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kSectionSize) : nullptr;
  if (view == nullptr) {
    result = LastError();
  } else {
    // A full queue drops the frame; the sender's resends take over.
    AppendToSectionQueue(static_cast<uint8_t*>(view), own_, frame, length);
    UnmapViewOfFile(view);
  }
  if (section) CloseHandle(section);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  if (result >= 0) SignalEndPointWake(EndPointClass::kSharedMemory, destination.id);
  return result;
}

int32_t SharedMemoryChannel::Peek(uint32_t* count, uint32_t* next_size) {
  *count = 0;
  *next_size = 0;
  if (view_ == nullptr) return -kErrorInvalidParameter;
  if (!Acquire(mutex_)) return 0;
  PeekSectionQueue(view_, count, next_size);
  ReleaseMutex(mutex_);
  return 0;
}

int32_t SharedMemoryChannel::Read(uint8_t* buffer, uint32_t length, PTAddress* sender) {
  if (view_ == nullptr) return -kErrorInvalidParameter;
  if (!Acquire(mutex_)) return 0;
  const int32_t result = ReadSectionQueue(view_, buffer, length, sender);
  ReleaseMutex(mutex_);
  return result;
}

}  // namespace zp
