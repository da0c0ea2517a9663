// The print monitor's calls into the agent object, as the agent's RPC procedures hand them
// over: a job's model check, a port request, a job event and a status report with property
// lists, each naming a printer and a port. The agent object holds two spooler printers
// (one on a local port with a job-language device, one on a serial port) and runs the calls
// on its queues and devices.
//
// Input: calls, each {u8 call, u8 n + n bytes printer name, u8 n + n bytes port name, then
// by call: model check {u8 n + n bytes model, u8 job}; port request {}; job event {u8 job,
// u32 state (little-endian)}; status report {u32 flags, u8 list count, u16 n (little-endian)
// + n bytes of packed lists}}. Names are cut as the RPC procedures bound them (printer 209,
// port 31, model 65 characters) and end at their first NUL; the packed lists are checked
// and unpacked as the procedure does, and a block that fails is refused before the agent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/tests/agent_object_fakes.h"
#include "agent/tests/agent_test_fakes.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/qn_agent.h"
#include "base/portable/byte_io.h"
#include "contracts/portable/property_codec.h"

namespace {

struct Script {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(Byte()) << (8 * i);
    return w;
  }
  // n bytes, at most `limit` of them kept, ending at the first NUL.
  std::string Text(size_t limit) {
    size_t n = Byte();
    if (n > size) n = size;
    std::string text(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    text = text.substr(0, limit);
    return text.c_str();
  }
};

zp::SpoolerPrinter Printer(const char* name, const char* driver, const char* ports) {
  zp::SpoolerPrinter p;
  p.name = name;
  p.driver = driver;
  p.ports = ports;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  testing::FakeClock clock;
  testing::FakeAgentHost host;
  testing::FakePortHost port_host;
  DeviceFactory factory;
  factory.Register(kDeviceKindXkd, kHandleKindXkd, [&clock](const DeviceAddressPair& a) {
    return std::make_unique<QNNetDevice>(clock, a, kDeviceKindXkd);
  });
  port_host.ports = {{"LPT1:", "Local Monitor", 1}, {"LPT2:", "Local Monitor", 1}, {"COM1:", "", 1}};
  port_host.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
  host.drivers["Drv"] = {"T10", 1};
  host.drivers["Drv2"] = {"T90EX", 2};
  host.jobs[3] = {"me", "\\\\PC2"};
  host.jobs[7] = {"a-user-name-of-21-chr", "\\\\PC1"};
  host.printers = {Printer("One", "Drv", "LPT1:,COM1:"), Printer("Two", "Drv2", "LPT2:")};
  QNAgent agent(clock, host, port_host, factory);
  if (agent.Start() < 0) __builtin_trap();
  Script s{data, size};
  for (int calls = 0; calls < 16 && s.size; ++calls) {
    const uint8_t call = s.Byte() % 4;
    const std::string printer = s.Text(209), port = s.Text(31);
    switch (call) {
      case 0: {
        const std::string model = s.Text(65);
        bool answered = false;
        agent.CheckPortModel(printer.c_str(), port.c_str(), model.c_str(), s.Byte(), nullptr,
                             [&](int32_t, const JobModelTarget*) { answered = true; });
        // Its devices answer at once: so does the check.
        if (!answered) __builtin_trap();
        break;
      }
      case 1:
        agent.PortRequest(printer.c_str(), port.c_str());
        break;
      case 2: {
        const uint8_t job = s.Byte();
        agent.PortJobEvent(printer.c_str(), port.c_str(), job, s.Word());
        break;
      }
      case 3: {
        const uint32_t flags = s.Word();
        const uint32_t count = s.Byte();
        size_t n = s.Byte() | s.Byte() << 8;
        if (n > s.size) n = s.size;
        const std::vector<uint8_t> block(s.data, s.data + n);
        s.data += n;
        s.size -= n;
        UnpackedLists lists;
        if (!(count == 0 && n == 0) && !UnpackLists(block.data(), block.size(), 0, count, &lists))
          break;
        agent.PortSetProperties(printer.c_str(), port.c_str(), flags, lists.count(), lists.data());
        break;
      }
    }
  }
  agent.Stop();
  return 0;
}
