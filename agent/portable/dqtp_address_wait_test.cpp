#include "agent/portable/dqtp_address_wait.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/portable/dqtp_device.h"
#include "agent/tests/printer_addresses.h"
#include "contracts/portable/dqtp_address.h"
#include "contracts/portable/request_codes.h"

namespace zp {
namespace {

dqtp::DqtpAddress Printer(uint8_t last) {
  dqtp::DqtpAddress a{};
  a.type = dqtp::kAddressUdp;
  a.data[0] = 10;
  a.data[3] = last;
  dqtp::SetAddressPort(&a, 47545);
  return a;
}

// The owners: one holder per address; a wake-up left for an address another holds is
// called once when that holder lets it go, on the thread that lets it go; a forgotten one
// never; the address is then free for the next Take.
TEST(DqtpEndPointOwners, WakeUpsComeOnceWhenTheHolderLetsGo) {
  DqtpEndPointOwners owners;
  const int old_device = 1, new_device = 2, gone_device = 3, other_printer = 4;
  int woken = 0, forgotten = 0;
  ASSERT_TRUE(owners.Take(Printer(5), &old_device));
  EXPECT_TRUE(owners.Take(Printer(5), &old_device)) << "its own holder";
  EXPECT_FALSE(owners.HeldByAnother(Printer(5), &old_device, [] {}));
  EXPECT_TRUE(owners.Take(Printer(6), &other_printer)) << "another printer";
  EXPECT_FALSE(owners.Take(Printer(5), &new_device, [&] { ++woken; }));
  EXPECT_TRUE(owners.HeldByAnother(Printer(5), &gone_device, [&] { ++forgotten; }));
  EXPECT_EQ(owners.Waiting(), 2u);
  owners.Forget(&gone_device);
  owners.Let(Printer(6), &other_printer);
  EXPECT_EQ(woken, 0) << "woken by another printer's address";
  owners.Let(Printer(5), &new_device);  // not its holder: nothing
  EXPECT_EQ(woken, 0);
  owners.Let(Printer(5), &old_device);
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(forgotten, 0);
  EXPECT_EQ(owners.Waiting(), 0u);
  EXPECT_TRUE(owners.Take(Printer(5), &new_device));
  owners.Let(Printer(5), &new_device);
  EXPECT_EQ(woken, 1) << "woken twice";
  EXPECT_EQ(owners.Held(), 0u);
}

// LPTn: as a print job takes it (of the kind given), and the library's address of the link
// of a control-protocol device there (the peripheral's socket given).
DeviceAddressPair JobPort(uint8_t n, uint16_t kind) {
  DeviceAddressPair port = testing::LptAddress(n);
  port.kind = kind;
  return port;
}
dqtp::DqtpAddress PortLink(uint8_t n, uint8_t socket) {
  DeviceAddressPair link = JobPort(n, kAddressLocalControlProtocol);
  link.address[3] = socket;
  return DqtpPrinterAddressOf(link).address;
}

// A print job's wait for the control links on its port (the "DQTP" kind's PortFreeWait):
// each link that holds an IEEE 1284.4 address on the port as the wait begins, whatever its
// socket, is waited for until it lets go; a link on another port, or one that binds after
// the wait began, is not; a port the job does not take from the control protocol, or one
// nobody holds, is free at once.
TEST(DqtpPortFreeWait, WaitsForTheLinksOnThePortAsItBegins) {
  auto owners = std::make_shared<DqtpEndPointOwners>();
  const PortFreeWait wait = DqtpPortFreeWait(owners);
  const int first = 1, second = 2, other_port = 3, later = 4;
  ASSERT_TRUE(owners->Take(PortLink(2, 0x1F), &first));
  ASSERT_TRUE(owners->Take(PortLink(2, 0x20), &second));
  ASSERT_TRUE(owners->Take(PortLink(1, 0x1F), &other_port));
  bool free = false;
  wait(JobPort(2, kAddressLocalJobLanguage), [&] { free = true; });
  owners->Let(PortLink(2, 0x1F), &first);
  EXPECT_FALSE(free) << "free while a link was still on the port";
  ASSERT_TRUE(owners->Take(PortLink(2, 0x1F), &later));
  owners->Let(PortLink(2, 0x20), &second);
  EXPECT_TRUE(free) << "not free once the links held as the wait began had let go";
  EXPECT_EQ(owners->Waiting(), 0u);

  const struct {
    DeviceAddressPair port;
    const char* what;
  } at_once[] = {{JobPort(2, kAddressLocalControlProtocol), "a job through the control protocol"},
                 {JobPort(3, kAddressLocalUnidentified), "a port no link holds"}};
  for (const auto& row : at_once) {
    bool said = false;
    wait(row.port, [&] { said = true; });
    EXPECT_TRUE(said) << row.what;
  }
}

// A device's work, run when the test says.
struct Work {
  std::deque<std::function<void()>> queue;
  void RunAll() {
    while (!queue.empty()) {
      auto item = std::move(queue.front());
      queue.pop_front();
      item();
    }
  }
};

struct WaitBed {
  std::shared_ptr<DqtpEndPointOwners> owners = std::make_shared<DqtpEndPointOwners>();
  const dqtp::DqtpAddress address = Printer(5);
  const int older = 1;
  Work work;
  bool bound = false;
  bool work_refuses = false;  // the device's work takes no item (it goes unrun)
  uint32_t now = 1000;
  std::vector<std::string> ran;
  DqtpAddressWait wait{owners, address, this,
                       {[this](std::function<void()> item) {
                          if (!work_refuses) work.queue.push_back(std::move(item));
                        },
                        [](std::function<void()>& item) { item(); },
                        [this] { return !bound; },
                        [this] { return now; }}};
  // An item of the device's work, posted as the device posts it.
  void Post(const std::string& name) {
    work.queue.push_back([this, name] { wait.Run([this, name] { ran.push_back(name); }); });
  }
  // The older device holds the address, and an item of the device's work is kept; it counts
  // its runs in what this returns, which it holds while it lives.
  std::shared_ptr<int> KeepOneItem() {
    EXPECT_TRUE(owners->Take(address, &older));
    auto runs = std::make_shared<int>(0);
    work.queue.push_back([this, runs] { wait.Run([runs] { ++*runs; }); });
    work.RunAll();
    EXPECT_TRUE(wait.Waiting());
    return runs;
  }
};

// While the older device holds the printer's address, the items of an unbound device wait,
// in order and without running; once it lets go they run in that order, and later items
// after them. A bound device's items never wait.
TEST(DqtpAddressWait, ItemsWaitInOrderForTheAddressThenRun) {
  WaitBed bed;
  ASSERT_TRUE(bed.owners->Take(bed.address, &bed.older));
  bed.Post("connect");
  bed.Post("read");
  bed.work.RunAll();
  EXPECT_TRUE(bed.ran.empty());
  EXPECT_TRUE(bed.wait.Waiting());
  EXPECT_EQ(bed.owners->Waiting(), 1u);
  bed.Post("poll");
  bed.work.RunAll();
  EXPECT_TRUE(bed.ran.empty()) << "a later item overtook those waiting";

  bed.owners->Let(bed.address, &bed.older);
  bed.Post("close");
  bed.work.RunAll();
  EXPECT_EQ(bed.ran, (std::vector<std::string>{"connect", "read", "poll", "close"}));
  EXPECT_FALSE(bed.wait.Waiting());

  bed.bound = true;
  ASSERT_TRUE(bed.owners->Take(bed.address, &bed.older));
  bed.ran.clear();
  bed.Post("read");
  bed.work.RunAll();
  EXPECT_EQ(bed.ran, std::vector<std::string>{"read"});
}

// Kept longer than a request may wait, the items run at the device's next tick, in order,
// though the older device still holds the address (their binds then answer the time-out);
// items that come later wait again.
TEST(DqtpAddressWait, ItemsKeptPastARequestsBoundRunAtTheNextTick) {
  WaitBed bed;
  ASSERT_TRUE(bed.owners->Take(bed.address, &bed.older));
  bed.Post("connect");
  bed.Post("read");
  bed.work.RunAll();
  bed.now += kRequestMaximumAgeMs;
  bed.wait.RunOverdue();
  bed.work.RunAll();
  EXPECT_TRUE(bed.ran.empty()) << "ran at the bound, not past it";
  bed.now += 1;
  bed.wait.RunOverdue();
  bed.wait.RunOverdue();  // one run at a time
  bed.work.RunAll();
  EXPECT_EQ(bed.ran, (std::vector<std::string>{"connect", "read"}));
  EXPECT_FALSE(bed.wait.Waiting());
  bed.Post("poll");
  bed.work.RunAll();
  EXPECT_EQ(bed.ran.size(), 2u);
  EXPECT_TRUE(bed.wait.Waiting()) << "a later item did not wait for the address";
}

// Called off while it waits: the wait stops at once (the address's let-go wakes nothing),
// items that come later run at once, and the items kept are destroyed unrun at Drop.
TEST(DqtpAddressWait, CalledOffItStopsWaitingAtOnce) {
  WaitBed bed;
  auto kept = bed.KeepOneItem();
  EXPECT_EQ(kept.use_count(), 2);

  bed.wait.CallOff();
  EXPECT_EQ(bed.owners->Waiting(), 0u);
  bed.owners->Let(bed.address, &bed.older);
  EXPECT_TRUE(bed.work.queue.empty()) << "woken after the call-off";
  ASSERT_TRUE(bed.owners->Take(bed.address, &bed.older));
  bed.wait.Drop();
  EXPECT_EQ(kept.use_count(), 1) << "the kept item was not destroyed";
  EXPECT_EQ(*kept, 0) << "the kept item ran";
  bed.Post("request of a device that goes");
  bed.work.RunAll();
  EXPECT_EQ(bed.ran, std::vector<std::string>{"request of a device that goes"});
}

// The wake-up's item goes unrun (the device's work could start no thread for it): the kept
// items go unrun with it, as the device's items posted then do, and the wait is over:
// later items are not kept behind them.
TEST(DqtpAddressWait, AWakeUpThatGoesUnrunKeepsNothingBehindIt) {
  WaitBed bed;
  auto kept = bed.KeepOneItem();
  bed.work_refuses = true;
  bed.owners->Let(bed.address, &bed.older);
  bed.work_refuses = false;
  EXPECT_EQ(kept.use_count(), 1) << "the kept item was not destroyed";
  EXPECT_EQ(*kept, 0) << "the kept item ran";
  bed.Post("later");
  bed.work.RunAll();
  EXPECT_EQ(bed.ran, std::vector<std::string>{"later"}) << "a later item was kept";
  EXPECT_FALSE(bed.wait.Waiting());
}

}  // namespace
}  // namespace zp
