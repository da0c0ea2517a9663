// What the job-language device needs from its platform besides the port and the converter:
// the pause between port reads, and the calibration texts that setup wrote for a port.
#pragma once

#include <cstdint>
#include <string>

namespace zp {

class XkdDeviceHost {
 public:
  virtual ~XkdDeviceHost() = default;
  // Waits ms milliseconds (the tests advance their clock instead).
  virtual void Pause(uint32_t ms) = 0;
  // The REG_SZ value_name under HKLM "SOFTWARE\Kelvo\Zerapath\Ports\<port_name>"; false
  // when there is none.
  virtual bool ReadPortText(const char* port_name, const char* value_name, std::string* text) = 0;
};

}  // namespace zp
