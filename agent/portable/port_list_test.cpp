/*
 * Tests QNPortList against a fake host whose monitors, ports, LPR subkeys and resolvable host
 * names are plain tables set up by each test. Host() provides a local monitor of type 0x9000 with
 * format "LPT%d:", plus a network monitor and an LPR monitor that both split names at ':'. The
 * tests cover classification by monitor, the format check of ScanPortNumber, merging that keeps
 * cached classifications, and naming ports by address.
 */
#include "agent/portable/port_list.h"

#include <gtest/gtest.h>

#include "agent/tests/agent_object_fakes.h"

namespace zp {
namespace {

using testing::FakePortHost;

FakePortHost Host() {
  FakePortHost h;
  // Fields are category, type and format, in MonitorSettings order.
  h.monitors["Local Monitor"] = {1, 0x9000, "LPT%d:"};
  // Type 0x10 is not above 0x8000, so it is a network monitor; category 0x1002 yields 2.
  h.monitors["Net Monitor"] = {0x1002, 0x10, ":"};
  h.monitors["LPR Port"] = {4, 0, ":"};
  h.hosts["10.1.2.3"] = {10, 1, 2, 3};
  h.hosts["printer1"] = {192, 168, 0, 7};
  return h;
}

TEST(PortList, ClassifiesPortsByTheirMonitor) {
  FakePortHost h = Host();
  // Type 1 has neither the redirected nor the net-attached bit.
  h.ports = {{"LPT2:", "Local Monitor", 1},
             {"printer1:queue", "Net Monitor", 1},
             {"10.1.2.3", "Net Monitor", 1},
             {"lpr1", "", 1},
             {"COM1:", "", 1},
             {"unknown:x", "Net Monitor", 1},
             {"LPTX:", "Local Monitor", 1},
             {"LPT256:", "Local Monitor", 1},
             {"NET2:", "Net Monitor", kPortTypeRedirected | 1},
             {"NET3:", "Other Monitor", 1},
             {std::string(31, 'A'), "LPR Port", 1},
             {std::string(32, 'B'), "LPR Port", 1}};
  h.lpr_ports = {"lpr1"};
  h.hosts["lpr1"] = {1, 2, 3, 4};
  h.hosts[std::string(31, 'A')] = {5, 6, 7, 8};
  h.hosts[std::string(32, 'B')] = {5, 6, 7, 9};
  QNPortList list(h);
  // Refresh lists all 12 ports and classifies none of them yet.
  ASSERT_EQ(list.RefreshPorts(), 12);
  struct Case {
    std::string name;
    uint32_t category;
    uint16_t kind, family;
    std::vector<uint8_t> data;  // leading data bytes
  } cases[] = {
      {"LPT2:", 1, 262, 0x9000, {2, ' '}},
      {"printer1:queue", 2, 17, 2, {0, 161, 192, 168, 0, 7}},  // low 12 bits of 0x1002
      {"10.1.2.3", 2, 17, 2, {0, 161, 10, 1, 2, 3}},
      {"lpr1", 4, 17, 2, {0, 161, 1, 2, 3, 4}},
      {"COM1:", 0, 0, 0, {}},
      {"unknown:x", 0, 0, 0, {}},
      {"LPTX:", 0, 0, 0, {}},
      {"LPT256:", 0, 0, 0, {}},
      {"NET2:", 0, 0, 0, {}},
      {"NET3:", 0, 0, 0, {}},
      {std::string(31, 'A'), 4, 17, 2, {0, 161, 5, 6, 7, 8}},
      {std::string(32, 'B'), 0, 0, 0, {}},
      {"NOSUCH", 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    DeviceAddressPair pair{};
    EXPECT_EQ(list.FindPortAddress(c.name.c_str(), &pair), c.category) << c.name;
    if (!c.category) continue;
    EXPECT_EQ(pair.kind, c.kind) << c.name;
    EXPECT_EQ(pair.Family(), c.family) << c.name;
    for (size_t i = 0; i < c.data.size(); ++i) EXPECT_EQ(pair.Data()[i], c.data[i]) << c.name;
  }
}

TEST(PortList, RefusesFormatsThatAreNotOneIntegerConversion) {
  struct Case {
    const char* format;
    const char* name;
    bool ok;
    uint32_t number;
  } cases[] = {{"LPT%d:", "LPT3:", true, 3}, {"LPT%2u:", "LPT12:", true, 12},
               {"%%LPT%d", "%LPT4", true, 4}, {"LPT%s", "LPT1:", false, 0},
               {"LPT%d%d", "LPT12", false, 0}, {"LPT", "LPT1:", false, 0},
               {"LPT%n", "LPT", false, 0}, {"LPT%", "LPT1", false, 0},
               {"LPT%d:", "COM1:", false, 0}};
  for (const Case& c : cases) {
    uint32_t n = 0;
    EXPECT_EQ(ScanPortNumber(c.format, c.name, &n), c.ok) << c.format;
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.format;
    }
  }
}

TEST(PortList, MergeKeepsKnownPortsAndCountsChanges) {
  FakePortHost h = Host();
  h.ports = {{"LPT1:", "Local Monitor", 1}, {"LPT2:", "Local Monitor", 1}};
  QNPortList list(h);
  ASSERT_EQ(list.RefreshPorts(), 2);
  DeviceAddressPair pair{};
  ASSERT_EQ(list.FindPortAddress("LPT2:", &pair), 1u);
  // The monitor's settings change: the kept port keeps its classification.
  h.monitors["Local Monitor"].category = 4;
  h.ports = {{"LPT2:", "Local Monitor", 1}, {"LPT3:", "Local Monitor", 1}};
  EXPECT_EQ(list.MergePorts(), 2);
  EXPECT_EQ(list.FindPortAddress("LPT2:", &pair), 1u);
  EXPECT_EQ(list.FindPortAddress("LPT3:", &pair), 4u);
  EXPECT_EQ(list.FindPortAddress("LPT1:", &pair), 0u);
  // The port set is unchanged, so there are no changes.
  EXPECT_EQ(list.MergePorts(), 0);
}

TEST(PortList, NamesThePortsOfAnAddress) {
  FakePortHost h = Host();
  h.ports = {{"a:1", "Net Monitor", 1}, {"LPT1:", "Local Monitor", 1}, {"a:2", "Net Monitor", 1},
             {"b:1", "Net Monitor", 1}};
  h.hosts["a"] = {1, 1, 1, 1};
  h.hosts["b"] = {2, 2, 2, 2};
  QNPortList list(h);
  list.RefreshPorts();
  DeviceAddressPair a{}, other{};
  ASSERT_NE(list.FindPortAddress("a:1", &a), 0u);
  std::string name;
  // Unclassified ports are not named: a:2 is found only after its first lookup.
  ASSERT_EQ(list.FirstPortNameOf(a, &name), 0);
  EXPECT_EQ(name, "a:1");
  EXPECT_EQ(list.NextPortNameOf(a, "a:1", &name), -259);
  ASSERT_NE(list.FindPortAddress("a:2", &other), 0u);
  ASSERT_EQ(list.NextPortNameOf(a, "a:1", &name), 0);
  EXPECT_EQ(name, "a:2");
  // "zzz" is not a port, so -1796 and not -259.
  EXPECT_EQ(list.NextPortNameOf(a, "zzz", &name), -1796);
  ASSERT_NE(list.FindPortAddress("b:1", &other), 0u);
  EXPECT_EQ(list.NextPortNameOf(a, "a:2", &name), -259);
  DeviceAddressPair none{};
  // Family 2 with a first IPv4 byte of 9 matches no classified entry.
  none.address[0] = 2;
  none.address[4] = 9;
  EXPECT_EQ(list.FirstPortNameOf(none, &name), -487);
}

}  // namespace
}  // namespace zp
