// The port list over any monitor settings and port names the registry and the spooler can
// hold: the input is the monitor's "Type" (4 bytes, little-endian) and "Category" (2 bytes),
// then lines: its "Format", then one port name per line (a name starting with '@' is an LPR
// port of no monitor). Every port is classified, the list merged with itself minus its
// first port, and each port looked up again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/tests/agent_object_fakes.h"
#include "agent/portable/port_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  if (size < 6) return 0;
  MonitorSettings settings;
  settings.type = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  settings.category = data[4] | data[5] << 8;
  std::vector<std::string> lines(1);
  for (size_t i = 6; i < size; ++i) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back().push_back(static_cast<char>(data[i]));
  }
  settings.format = lines[0];

  testing::FakePortHost host;
  host.monitors["Monitor"] = settings;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line[0] == '@') {
      host.ports.push_back({line.substr(1), "", 1});
      host.lpr_ports.push_back(line.substr(1));
      host.hosts[line.substr(1)] = {10, 0, 0, 1};
    } else {
      host.ports.push_back({line, "Monitor", static_cast<uint32_t>(i & 0xF)});
    }
  }
  host.hosts[settings.format] = {127, 0, 0, 1};

  QNPortList list(host);
  if (list.RefreshPorts() != static_cast<int32_t>(host.ports.size())) __builtin_trap();
  for (const SpoolerPort& port : host.ports) {
    DeviceAddressPair pair{};
    const uint32_t category = list.FindPortAddress(port.name.c_str(), &pair);
    if (category > 0xFFF) __builtin_trap();
    uint32_t number = 0;
    ScanPortNumber(settings.format, port.name, &number);
  }
  if (!host.ports.empty()) host.ports.erase(host.ports.begin());
  list.MergePorts();
  for (const SpoolerPort& port : host.ports) {
    DeviceAddressPair pair{};
    list.FindPortAddress(port.name.c_str(), &pair);
  }
  return 0;
}
