// XkdPort: the job-language device's port on Win32. It opens a local parallel port beside
// the spooler under a DOS alias of its own ("NONSPOOLED_" + port, pointing at the port's
// device, or past the spooler's pipe when the spooler has redirected the port), sets the
// port's time-outs (write 2000 ms, read 1000 ms total, 200 ms between bytes), and passes
// reads, writes and device controls through.
//
// Where the platform lacks a call, the real call is still made and the stand-in of
// platform/local_port answers after it failed: a port whose device the alias cannot reach
// (the platform does not know the port's DOS device, or the alias leads nowhere) is opened
// by its own name unless the spooler holds that name; a device id query that the port
// driver does not support is answered from the stand-in's setting.
#pragma once

#include <windows.h>

#include <string>

#include "agent/portable/port_io.h"
#include "base/portable/dos_device_target.h"

namespace zp {

class XkdPort final : public PortIo {
 public:
  bool Open(const char* name, uint32_t reserved, PortHandle* handle) override;
  bool Close(PortHandle handle) override;
  bool Read(PortHandle handle, void* buffer, uint32_t size, uint32_t* count) override;
  bool Write(PortHandle handle, const void* data, uint32_t size, uint32_t* count) override;
  bool Control(PortHandle handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size, uint32_t* count) override;
  uint32_t LastError() override { return GetLastError(); }

 private:
  std::string port_;  // the open port's name without colon, for the stand-in's device id
};

}  // namespace zp
