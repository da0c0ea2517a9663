/*
 * Keeps the spooler's ports, read through the host, and works out on first lookup whether the
 * agent watches each one and at which device address. RefreshPorts replaces the whole list;
 * MergePorts keeps the entries, and with them their classification, of ports that still exist by
 * name and appends new ones. FindPortAddress runs Classify on an entry without a category,
 * building either a local job-language address or a UDP SNMP address from the port's monitor
 * settings. FirstPortNameOf and NextPortNameOf see only entries already classified.
 */
#include "agent/portable/port_list.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zp {

namespace {

constexpr char kLprMonitor[] = "LPR Port";
constexpr uint16_t kSnmpPort = 161;

// The family is stored little-endian in the first two address bytes.
void SetFamily(DeviceAddressPair* pair, uint16_t family) {
  pair->address[0] = static_cast<uint8_t>(family);
  pair->address[1] = static_cast<uint8_t>(family >> 8);
}

}  // namespace

// Counts the conversions in the format before giving it to sscanf: "%%" is skipped, as is a width,
// and anything other than d, u, i or x after a '%' rejects it; "LPT%2u:" passes, while "LPT%d%d"
// and "LPT" fail the single-conversion rule.
bool ScanPortNumber(const std::string& format, const std::string& name, uint32_t* number) {
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
    // A format that ends in '%' or in width digits is refused.
    if (i >= format.size()) return false;
    const char c = format[i];
    if (c != 'd' && c != 'u' && c != 'i' && c != 'x') return false;
    ++conversions;
  }
  if (conversions != 1) return false;
  unsigned int value = 0;
  // The format was checked above: exactly one integer conversion into `value`.
  if (std::sscanf(name.c_str(), format.c_str(), &value) != 1) return false;  // NOLINT
  *number = value;
  return true;
}

int32_t QNPortList::RefreshPorts() {
  std::vector<SpoolerPort> ports;
  const int32_t result = host_.ListPorts(&ports);
  // On failure the old entries stay as they were.
  if (result < 0) return result;
  entries_.clear();
  for (SpoolerPort& port : ports) {
    Entry entry;
    entry.port = std::move(port);
    entries_.push_back(std::move(entry));
  }
  return static_cast<int32_t>(entries_.size());
}

int32_t QNPortList::MergePorts() {
  std::vector<SpoolerPort> ports;
  const int32_t result = host_.ListPorts(&ports);
  if (result < 0) return result;
  // Marks each port that is already paired, so two entries of the same name cannot take the same
  // port.
  std::vector<bool> taken(ports.size(), false);
  int32_t changes = 0;
  std::vector<Entry> kept;
  for (Entry& entry : entries_) {
    size_t i = 0;
    while (i < ports.size() && (taken[i] || ports[i].name != entry.port.name)) ++i;
    if (i == ports.size()) {
      ++changes;
      continue;
    }
    taken[i] = true;
    // Takes the fresh monitor and type but keeps the cached address and category; old LPT1, LPT2
    // merged with new LPT2, LPT3 drops LPT1 and adds LPT3, giving 2 changes.
    entry.port = ports[i];
    kept.push_back(std::move(entry));
  }
  for (size_t i = 0; i < ports.size(); ++i) {
    if (taken[i]) continue;
    Entry entry;
    entry.port = std::move(ports[i]);
    kept.push_back(std::move(entry));
    ++changes;
  }
  // Survivors keep their old order, and new ports follow in spooler order.
  entries_ = std::move(kept);
  return changes;
}

uint32_t QNPortList::Classify(Entry& entry) {
  const SpoolerPort& port = entry.port;
  // At most 31 bytes; a 32-byte name is never watched.
  if (port.name.size() > kMaxPortNameLength) return 0;
  if (port.type & (kPortTypeRedirected | kPortTypeNetAttached)) return 0;
  std::string monitor = port.monitor;
  if (monitor.empty()) {
    if (!host_.IsLprPort(port.name)) return 0;
    monitor = kLprMonitor;
  }
  MonitorSettings settings;
  if (!host_.ReadMonitorSettings(monitor, &settings)) return 0;
  DeviceAddressPair address{};
  // A type above 0x8000 makes a local port, the same rule as IsLocalPortFamily; "LPT2:" with
  // "LPT%d:" and type 0x9000 gives family 0x9000, then bytes 2 and ' '.
  if (settings.type > 0x8000) {
    uint32_t number = 0;
    // The number is stored in one byte of the address.
    if (settings.type > 0xFFFF || !ScanPortNumber(settings.format, port.name, &number) ||
        number > 0xFF)
      return 0;
    address.kind = kAddressLocalJobLanguage;
    SetFamily(&address, static_cast<uint16_t>(settings.type));
    address.address[2] = static_cast<uint8_t>(number);
    address.address[3] = ' ';
  } else {
    // The host is the name up to the first occurrence of Format's first character:
    // "printer1:queue" with ":" gives "printer1", and a name without it is used whole.
    std::string host = port.name;
    if (!settings.format.empty()) {
      const size_t end = host.find(settings.format[0]);
      if (end != std::string::npos) host.resize(end);
    }
    uint8_t ip[4];
    if (host.empty() || !host_.ResolveHost(host, ip)) return 0;
    address.kind = kAddressUdp;
    SetFamily(&address, kFamilyInet);
    address.address[2] = static_cast<uint8_t>(kSnmpPort >> 8);  // network order
    address.address[3] = static_cast<uint8_t>(kSnmpPort & 0xFF);
    std::memcpy(&address.address[4], ip, 4);
  }
  entry.address = address;
  // Only the low 12 bits count: 0x1002 gives 2; a result of 0 leaves the entry unclassified.
  entry.category = settings.category & 0xFFF;
  return entry.category;
}

uint32_t QNPortList::FindPortAddress(const char* name, DeviceAddressPair* out) {
  for (Entry& entry : entries_) {
    if (entry.port.name != name) continue;
    // A zero category means not yet classified or not watched, and either one is classified again
    // on each lookup.
    const uint32_t category = entry.category ? entry.category : Classify(entry);
    if (category) *out = entry.address;
    return category;
  }
  return 0;
}

int32_t QNPortList::FirstPortNameOf(const DeviceAddressPair& address, std::string* out) const {
  for (const Entry& entry : entries_) {
    // An entry with no category never matches, so a port is named only after its first lookup.
    if (entry.category && SameDeviceAddress(entry.address, address)) {
      *out = entry.port.name;
      return 0;
    }
  }
  return -487;
}

int32_t QNPortList::NextPortNameOf(const DeviceAddressPair& address, const std::string& previous,
                                   std::string* out) const {
  size_t i = 0;
  while (i < entries_.size() && entries_[i].port.name != previous) ++i;
  if (i == entries_.size()) return -1796;
  for (++i; i < entries_.size(); ++i) {
    if (entries_[i].category && SameDeviceAddress(entries_[i].address, address)) {
      *out = entries_[i].port.name;
      return 0;
    }
  }
  return -259;
}

}  // namespace zp
