/*
 * Checks ClassifyPrinter against one fixed port table and the computer name "VM". The first test
 * traces where server and share come from and whether a printer counts as network or local. The
 * second covers the shown name, the job-count cap and the length limits that decide the monitored
 * mark.
 */
#include "zp2api/portable/spooler_enumeration.h"

#include <gtest/gtest.h>

#include "zp2api/portable/polling_interval.h"

namespace zp {
namespace {

// Three ports give one case each for finding a server: a plain port, a redirected port whose
// description is a UNC path, and a network-attached port whose description is not.
const std::vector<SpoolerPort> kPorts = {
    {"LPT1:", 0x1, "Local Port"},
    {"NETPORT", kPortTypeRedirected, "\\\\HOSTB\\laser"},
    {"IPPORT", kPortTypeNetAttached, "Network port"},
};

TEST(SpoolerEnumeration, ServerShareAndLocalityByPort) {
  struct Case {
    const char* what;
    EnumeratedPrinter printer;
    int system;
    const char* server;
    const char* share;
    uint32_t locality;
    const char* port;
  };
  // Traced examples: \\HOSTA\shr splits into server HOSTA and share shr. NETPORT takes HOSTB and
  // laser from its description. A server \\vm matches "VM" without regard to case, so it is
  // emptied while the printer stays network. The port kept is the first in the list, spelled as
  // given.
  const Case cases[] = {
      {"own port, own computer dropped", {"P", "", "", "lpt1:,LPT2:", "D", 0x40}, kSystemWindowsNT,
       "", "", kPrinterAttributeLocal, "lpt1:"},
      {"UNC port", {"P", "", "", "\\\\HOSTA\\shr", "D", 0x40}, kSystemWindowsNT, "HOSTA", "shr",
       kPrinterAttributeNetwork, "\\\\HOSTA\\shr"},
      {"redirected port with UNC description", {"P", "", "", "NETPORT", "D", 0}, kSystemWindowsNT,
       "HOSTB", "laser", kPrinterAttributeNetwork, "NETPORT"},
      {"network-attached port without UNC", {"P", "", "", "IPPORT", "D", 0}, kSystemWindowsNT, "",
       "", kPrinterAttributeLocal, "IPPORT"},
      {"unknown port", {"P", "OLD", "", "FILE:", "D", 0x10}, kSystemWindows95, "", "",
       kPrinterAttributeLocal, "FILE:"},
      {"NT network printer keeps its server", {"\\\\HOSTC\\Q", "\\\\HOSTC", "Q", "x", "D", 0x18},
       kSystemWindowsNT, "HOSTC", "Q", kPrinterAttributeNetwork, "x"},
      {"connection to this computer", {"\\\\VM\\Q", "\\\\vm", "Q", "x", "D", 0x10},
       kSystemWindowsNT, "", "Q", kPrinterAttributeNetwork, "x"},
  };
  for (const Case& c : cases) {
    SpoolerPrinter p = ClassifyPrinter(c.printer, kPorts, "VM", c.system, "QNstmon.exe");
    EXPECT_EQ(p.server, c.server) << c.what;
    EXPECT_EQ(p.share, c.share) << c.what;
    // Masked to the network and local bits, so other attributes the classification sets or keeps
    // do not matter here.
    EXPECT_EQ(p.attributes & (kPrinterAttributeNetwork | kPrinterAttributeLocal), c.locality) << c.what;
    EXPECT_EQ(p.port, c.port) << c.what;
  }
}

TEST(SpoolerEnumeration, DisplayNameAndMonitoredMark) {
  EnumeratedPrinter shared{"\\\\HOSTC\\Laser", "\\\\HOSTC", "laser", "x", "D", 0x18, 0, 900};
  SpoolerPrinter p = ClassifyPrinter(shared, {}, "VM", kSystemWindowsNT, "QNstmon.exe");
  EXPECT_EQ(p.display, "laser - HOSTC");
  EXPECT_TRUE(p.monitored());
  // The 900 jobs are cut down to kMaxSpoolerJobs.
  EXPECT_EQ(p.job_count, kMaxSpoolerJobs);
  // On Windows 95 the printer's name itself is shown instead of share and server.
  EXPECT_EQ(ClassifyPrinter(shared, {}, "VM", kSystemWindows95, "m").display, shared.name);

  struct Case {
    const char* what;
    EnumeratedPrinter printer;
    const char* monitor;
    bool monitored;
  };
  // Each limit is tested at its largest allowed length and one beyond: names up to 209 characters,
  // servers up to 15 and shares up to 12, the last two taken from a UNC port. An empty monitor
  // command or an empty name also leaves the mark off.
  const Case cases[] = {
      {"local", {"P", "", "", "LPT1:", "D"}, "m", true},
      {"driver not ours", {"P", "", "", "LPT1:", "D"}, "", false},
      {"empty name", {"", "", "", "LPT1:", "D"}, "m", false},
      {"name of 209", {std::string(209, 'n'), "", "", "LPT1:", "D"}, "m", true},
      {"name of 210", {std::string(210, 'n'), "", "", "LPT1:", "D"}, "m", false},
      {"server of 15", {"P", "", "", "\\\\" + std::string(15, 's') + "\\q", "D"}, "m", true},
      {"server of 16", {"P", "", "", "\\\\" + std::string(16, 's') + "\\q", "D"}, "m", false},
      {"share of 12", {"P", "", "", "\\\\h\\" + std::string(12, 'q'), "D"}, "m", true},
      {"share of 13", {"P", "", "", "\\\\h\\" + std::string(13, 'q'), "D"}, "m", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyPrinter(c.printer, kPorts, "VM", kSystemWindowsNT, c.monitor).monitored(),
              c.monitored)
        << c.what;
}

}  // namespace
}  // namespace zp
