// XkdPort: the job-language device's port on Win32. It opens a local parallel port beside
// the spooler under a DOS alias of its own ("NONSPOOLED_" + port, pointing at the port's
// device, or past the spooler's pipe when the spooler has redirected the port), sets the
// port's time-outs (write 2000 ms, read 1000 ms total, 200 ms between bytes), and passes
// reads, writes and device controls through. The alias serves the open only: it is
// removed as soon as the open has succeeded or failed (an open handle does not need the
// name), so the computer's DOS names do not grow with every open.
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

// The platform calls through which the port names and opens its device; a test replaces
// them to count the names defined and removed.
struct XkdPortCalls {
  DWORD(WINAPI* query_dos_device)(LPCSTR, LPSTR, DWORD) = &QueryDosDeviceA;
  BOOL(WINAPI* define_dos_device)(DWORD, LPCSTR, LPCSTR) = &DefineDosDeviceA;
  HANDLE(WINAPI* create_file)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                              HANDLE) = &CreateFileA;
};

class XkdPort final : public PortIo {
 public:
  explicit XkdPort(const XkdPortCalls& calls = XkdPortCalls()) : calls_(calls) {}
  bool Open(const char* name, uint32_t reserved, PortHandle* handle) override;
  bool Close(PortHandle handle) override;
  bool Read(PortHandle handle, void* buffer, uint32_t size, uint32_t* count) override;
  bool Write(PortHandle handle, const void* data, uint32_t size, uint32_t* count) override;
  bool Control(PortHandle handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size, uint32_t* count) override;
  uint32_t LastError() override { return GetLastError(); }

 private:
  XkdPortCalls calls_;
  std::string port_;  // the open port's name without colon, for the stand-in's device id
};

}  // namespace zp
