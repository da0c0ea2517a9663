// DevicePort: the helper's raw port on Win32. It opens a local parallel port beside the
// spooler by giving the port's device a second DOS name ("NONSPOOLED_" + port, pointing
// past the spooler's pipe when the spooler has redirected the port), opens that name as an
// existing device, read and write or else write only, and sets the port's time-outs. The
// second name is removed again when the port closes or fails to open.
//
// Where the platform cannot reach the device through the second name (the name leads
// nowhere), the port is opened by its own name through the local-port stand-in, unless the
// spooler holds that name.
#pragma once

#include <windows.h>

#include <string>

#include "porthelper/portable/port_commands.h"

namespace zp::porthelper {

class DevicePort final : public RawPort {
 public:
  ~DevicePort() override;
  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  bool Open(const std::string& name, int32_t* mode, int32_t* result, uint32_t* error) override;
  bool Close(uint32_t* error) override;
  bool Read(void* buffer, uint32_t size, uint32_t* count, uint32_t* error) override;
  bool Write(const void* data, uint32_t size, uint32_t* count, uint32_t* error) override;
  bool Control(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t* count, uint32_t* error) override;

 private:
  void RemoveAlias();

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string alias_;   // the second DOS name while it is defined
  std::string target_;  // the device it points at
};

}  // namespace zp::porthelper
