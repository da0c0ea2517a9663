// Arbitrary bytes from the port into the job-language device: status-report reading and the
// collecting of a property read, on a fake port and clock with the real converter core.
// The first byte of the input sets the size of each port read; the rest is what the printer
// sends, delivered to the status reading and then to a property read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/tests/xkd_device_on_fake_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] * 64u;
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  testing::XkdDeviceOnFakePort on;
  // Queues the stream for the port's reads, in pieces of the size the first byte sets.
  auto send = [&] {
    for (size_t at = 0; at < stream.size(); at += piece)
      on.printer.reads.push_back(stream.substr(at, piece));
  };
  send();
  on.Subscribe();
  on.device.Poll(1);
  send();
  on.ReadProperties();
  on.Unsubscribe();
  if (on.printer.faults != 0) __builtin_trap();
  return 0;
}
