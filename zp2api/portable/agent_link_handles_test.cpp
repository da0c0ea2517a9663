/*
 * Checks the handle bookkeeping of AgentLinkHandles against fakes. The first test drives the link
 * directly and reads the fake library's call log. The second places the link between monitors and
 * the fake agent, and checks that ending or dropping monitors leaves no handle open.
 */
#include "zp2api/portable/agent_link_handles.h"

#include <gtest/gtest.h>

#include "contracts/portable/client_records.h"
#include "zp2api/tests/fake_monitor_services.h"

namespace zp {
namespace {

using Calls = std::vector<std::string>;

TEST(AgentLinkHandles, OpenHandlesAreKeptAndClosedLastFirst) {
  FakeAgent library;
  AgentLinkHandles link(library);
  SpoolerPrinter printer;
  AgentHandle a = 0, b = 0, c = 0, failed = 0;
  link.OpenPrinter(printer, &a);
  link.OpenPrinter(printer, &b);
  link.OpenPrinter(printer, &c);
  // From here on opens fail, so the failed handle must not join the list, which stays 1, 2, 3.
  library.open_result = -1062;
  EXPECT_EQ(link.OpenPrinter(printer, &failed), -1062);
  EXPECT_EQ(link.OpenHandles(), (std::vector<AgentHandle>{1, 2, 3}));
  EXPECT_EQ(link.ClosePrinter(0), 0);
  link.ClosePrinter(b);
  // Clears the calls logged so far, so only CloseAll's closes are compared. Handle b (2) has
  // already left, so 3 closes first, then 1.
  library.TakeCalls();
  link.CloseAll();
  EXPECT_EQ(library.TakeCalls(), (Calls{"close 3", "close 1"}));
  EXPECT_TRUE(link.OpenHandles().empty());
}

TEST(AgentLinkHandles, StoppingTheEngineWithOpenHandlesLeavesNoneOpen) {
  FakeMonitorWorld world;
  AgentLinkHandles link(world.agent);
  MonitorServices services = world.Services(100);
  services.agent = &link;
  // With both windows live, the check below expects one open handle per monitor once each has
  // added its window.
  world.windows.live = {1, 2};
  SpoolerPrinter info;
  info.name = "P";
  auto record = std::make_shared<FakeRecord>();
  {
    PrinterMonitor first(services, info), second(services, info);
    first.AttachRecord(record);
    second.AttachRecord(record);
    first.AddWindow(1);
    second.AddWindow(2);
    EXPECT_EQ(link.OpenHandles().size(), 2u);
    // Ending the first monitor closes its handle, leaving only the second's.
    first.EndMonitoring(ZXN_CLOSE);
    EXPECT_EQ(link.OpenHandles(), (std::vector<AgentHandle>{2}));
  }  // a monitor dropped with its link open closes it as well
  EXPECT_TRUE(link.OpenHandles().empty());
}

}  // namespace
}  // namespace zp
