// PortIo: the five operations through which the job-language device talks to a printer on
// a local port (open, close, read, write, device control), in this slot order. The Win32
// implementation (XkdPort) opens the port beside the spooler; tests give a fake port.
// Every operation returns true on success; after a failure LastError() tells why (a Win32
// error number). This base fails every operation with ERROR_INVALID_FUNCTION.
//
// Used by the job-language device that owns it one thread at a time: by the device's port
// work under its port lock, and by its destructor, which takes the same lock
// (xkd_device.h).
#pragma once

#include <cstdint>

namespace zp {

using PortHandle = uintptr_t;  // 0: none

inline constexpr uint32_t kPortErrorInvalidFunction = 1;

class PortIo {
 public:
  virtual ~PortIo() = default;
  // name: "LPT1:" or "LPT1"; reserved is passed as 0 and ignored.
  virtual bool Open(const char* name, uint32_t reserved, PortHandle* handle) { return Fail(); }
  // A null handle is ignored.
  virtual bool Close(PortHandle handle) { return true; }
  virtual bool Read(PortHandle handle, void* buffer, uint32_t size, uint32_t* count) {
    return Fail();
  }
  virtual bool Write(PortHandle handle, const void* data, uint32_t size, uint32_t* count) {
    return Fail();
  }
  virtual bool Control(PortHandle handle, uint32_t code, const void* in, uint32_t in_size,
                       void* out, uint32_t out_size, uint32_t* count) {
    return Fail();
  }
  // The Win32 error number of the last failed operation of this thread.
  virtual uint32_t LastError() { return last_error_; }

 protected:
  bool Fail(uint32_t error = kPortErrorInvalidFunction) {
    last_error_ = error;
    return false;
  }

 private:
  uint32_t last_error_ = 0;
};

}  // namespace zp
