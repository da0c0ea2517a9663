// QNPortList: the computer's spooler ports and, per port, whether the agent watches it,
// through which device kinds (the port monitor's "Category") and at which address.
//
// The spooler, the registry and name resolution come in through PortListHost so that the
// classification rules run natively in the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/portable/device_address.h"

namespace zp {

// One spooler port as EnumPorts level 2 gives it.
struct SpoolerPort {
  std::string name;
  std::string monitor;  // empty when the spooler names none
  uint32_t type = 0;    // PORT_TYPE_* bits
};

// A port monitor's settings under the agent's Monitors key.
struct MonitorSettings {
  uint32_t category = 0;
  uint32_t type = 0;
  std::string format;
};

class PortListHost {
 public:
  virtual ~PortListHost() = default;
  // The ports: their number, or a negative error.
  virtual int32_t ListPorts(std::vector<SpoolerPort>* ports) = 0;
  // False when the key or any of "Category", "Type", "Format" is missing.
  virtual bool ReadMonitorSettings(const std::string& monitor, MonitorSettings* out) = 0;
  // Whether the LPR monitor's key has a subkey for the port.
  virtual bool IsLprPort(const std::string& port) = 0;
  // A dotted IPv4 address or a host name: the address in network order, or false.
  virtual bool ResolveHost(const std::string& host, uint8_t address[4]) = 0;
};

inline constexpr uint32_t kPortTypeRedirected = 0x4;
inline constexpr uint32_t kPortTypeNetAttached = 0x8;
inline constexpr size_t kMaxPortNameLength = 31;

// The one rule for local-port address families in the agent: the port list makes a local
// port's family from its monitor's "Type", which is local when above 0x8000; every family
// above 0x8000 is therefore a local port, every other one a network address.
inline bool IsLocalPortFamily(uint16_t family) { return family > 0x8000; }

// Scans `name` with a monitor's Format for its one number. Formats are accepted only with
// exactly one integer conversion (%d, %u, %i, %x, with an optional width) besides "%%":
// any other conversion would write through an argument that is not there.
bool ScanPortNumber(const std::string& format, const std::string& name, uint32_t* number);

class QNPortList {
 public:
  explicit QNPortList(PortListHost& host) : host_(host) {}

  // Reads every port anew, forgetting what was known: the number of ports or a negative
  // error.
  int32_t RefreshPorts();
  // Re-reads the ports, keeping the classification of ports that still exist: the number
  // of ports added and removed, or a negative error (the list is then unchanged).
  int32_t MergePorts();
  // The port's kinds (the low 12 bits of its monitor's Category) and address; 0 when the
  // port is unknown or not watched.
  uint32_t FindPortAddress(const char* name, DeviceAddressPair* out);
  // The first port whose address equals `address`: 0, or -487 when none.
  int32_t FirstPortNameOf(const DeviceAddressPair& address, std::string* out) const;
  // The next port after `previous` with that address: 0, -1796 when `previous` is not a
  // port, -259 when no later port matches.
  int32_t NextPortNameOf(const DeviceAddressPair& address, const std::string& previous,
                         std::string* out) const;

  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    SpoolerPort port;
    DeviceAddressPair address{};
    uint32_t category = 0;
  };
  uint32_t Classify(Entry& entry);

  PortListHost& host_;
  std::vector<Entry> entries_;
};

}  // namespace zp
