// Any device id from the printer on a local port into the job-language device: the port's
// device-id answer is the input. The device identifies the printer from it (discovery), then
// a subscriber starts the status reports and a property read builds its commands with the
// model code read from the id, on a fake port and clock with the real converter core.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/portable/device_registry.h"
#include "agent/tests/xkd_device_on_fake_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  testing::XkdDeviceOnFakePort on(std::string(reinterpret_cast<const char*>(data), size));
  DiscoveredDevice found{};
  testing::ReadIdentityAtOnce(on.device, &found);
  on.Subscribe();
  on.ReadProperties();
  on.Unsubscribe();
  if (on.printer.faults != 0) __builtin_trap();
  return 0;
}
