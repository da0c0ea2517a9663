/*
 * Exercises QNAgent against a fake host, port host and clock. Random spooler snapshots check that
 * merges keep the queues sorted, unique and matching the spooler, with exactly one notice per
 * change group. Fixed cases cover lookup by name and by handle, port interest and event relaying,
 * requests routed to port devices, client device references, the staged stop's budget,
 * print-monitor calls and the model check that answers later. The last tests drive
 * QNDeviceRegistry directly for handle numbering, sharing and discovery on local ports. Devices
 * are QNNetDevice subclasses registered in a DeviceFactory, recording what the agent asks of them.
 */
#include "agent/portable/qn_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <set>

#include "agent/portable/identity_walk.h"
#include "agent/tests/agent_object_fakes.h"
#include "agent/tests/agent_test_fakes.h"
#include "agent/portable/pending_reply.h"
#include "contracts/portable/property_codec.h"

namespace zp {
namespace {

using testing::FakeAgentHost;
using testing::FakeClock;
using testing::FakePortHost;
using testing::RecordingSink;

SpoolerPrinter Printer(const std::string& name, const std::string& driver,
                       const std::string& ports = "LPT1:", uint32_t attributes = 0,
                       const std::string& share = "") {
  // One port LPT1:, no attributes and no share name unless given.
  SpoolerPrinter p;
  p.name = name;
  p.driver = driver;
  p.ports = ports;
  p.attributes = attributes;
  p.share = share;
  return p;
}

struct AgentFixture {
  // The members are declared so that the agent, built last, gets references to fakes that already
  // exist; it is also destroyed first, so its Stop in the destructor still finds them.
  FakeClock clock;
  FakeAgentHost host;
  FakePortHost port_host;
  DeviceFactory factory;
  QNAgent agent{clock, host, port_host, factory};
};

// The change groups a refresh reports for a printer that stays, worked out from the two
// records, independently of the queue's own comparison.
int ExpectedInfoEvents(const SpoolerPrinter& a, const SpoolerPrinter& b, bool model_changed) {
  // Counts one group each for the driver or model, the ports, sharing, bidi and all other
  // attribute bits together. Sharing counts when the shared bit flips, or when the old record is
  // shared and its share name changed. That bit and the bidi bit are then cleared from x so they
  // do not count again. Example: shared bit and 0x4 both flipped, nothing else changed: 2.
  int n = 0;
  if (a.driver != b.driver || model_changed) ++n;
  if (a.ports != b.ports) ++n;
  uint32_t x = a.attributes ^ b.attributes;
  if ((x & kPrinterAttributeShared) || ((a.attributes & kPrinterAttributeShared) && a.share != b.share)) {
    ++n;
    x &= ~kPrinterAttributeShared;
  }
  if (x & kPrinterAttributeEnableBidi) {
    ++n;
    x &= ~kPrinterAttributeEnableBidi;
  }
  if (x) ++n;
  return n;
}

// Random sequences of spooler snapshots: after every refresh the queues are sorted and
// unique, match the snapshot, the subscribers heard exactly the expected events, and a
// second refresh changes nothing.
TEST(AgentMerge, FollowsRandomSpoolerSnapshots) {
  // Each seed gives a fixed sequence from mt19937, so a failing seed can be replayed.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    AgentFixture f;
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* drivers[] = {"DrvA", "DrvB", "DrvC"};
    // A queue is monitored exactly when its driver has an entry here, as asserted below; DrvC's
    // entry is toggled by op 8.
    f.host.drivers["DrvA"] = {"T10", 1};
    f.host.drivers["DrvB"] = {"T20", 2};
    int serial = 0;
    // serial makes every name unique, across renames too, so erasing by name removes exactly one
    // printer.
    auto new_printer = [&] {
      const int n = serial++;
      return Printer("P" + std::to_string(n), drivers[pick(3)], pick(2) ? "LPT1:" : "LPT2:",
                     static_cast<uint32_t>(pick(2) ? 0x800 : 0), "S" + std::to_string(n));
    };
    for (int i = 0; i < 3; ++i) f.host.printers.push_back(new_printer());
    ASSERT_GE(f.agent.Start(), 0);

    std::map<uint32_t, std::unique_ptr<RecordingSink>> sinks;
    std::map<uint32_t, SpoolerPrinter> seen;  // handle -> record when subscribed
    std::map<uint32_t, std::string> seen_model;
    for (int step = 0; step < 30; ++step) {
      // Subscribe a recorder to every monitored queue not yet followed.
      for (const auto& q : f.agent.Queues()) {
        // Only monitored queues get a sink. The record and model at that moment are the baseline
        // for the expected notices.
        if (!q->IsMonitored() || sinks.count(q->Handle())) continue;
        auto sink = std::make_unique<RecordingSink>();
        ASSERT_EQ(f.agent.Subscribe(sink.get(), q->Handle(), nullptr, kEventAgent, 0), 0);
        sinks[q->Handle()] = std::move(sink);
        seen[q->Handle()] = q->Printer();
        seen_model[q->Handle()] = q->Model();
      }
      for (auto& [handle, sink] : sinks) sink->results.clear();

      // One to three random changes.
      for (int c = 1 + pick(3); c > 0; --c) {
        auto& ps = f.host.printers;
        // With an empty list, every op adds a printer.
        const int op = pick(9);
        if (op == 0 || ps.empty()) { ps.push_back(new_printer()); continue; }
        SpoolerPrinter& p = ps[static_cast<size_t>(pick(static_cast<int>(ps.size())))];
        switch (op) {
          case 1: ps.erase(std::find_if(ps.begin(), ps.end(), [&](auto& x) { return x.name == p.name; })); break;
          // A rename is checked like any other change: the old name must disappear from the
          // queues.
          case 2: p.name = "R" + std::to_string(serial++); break;
          case 3: p.driver = drivers[pick(3)]; break;
          case 4: p.ports = p.ports == "LPT1:" ? "LPT1:,LPT2:" : "LPT1:"; break;
          case 5: p.attributes ^= kPrinterAttributeShared; break;
          case 6: p.share += "x"; break;
          // Flips either bidi or bit 0x4, which counts among the other attribute bits.
          case 7: p.attributes ^= (pick(2) ? kPrinterAttributeEnableBidi : 0x4u); break;
          case 8:
            // Toggling DrvC changes the monitoring of every printer that uses it.
            if (f.host.drivers.count("DrvC")) f.host.drivers.erase("DrvC");
            else f.host.drivers["DrvC"] = {"T30", 4};
            break;
        }
      }
      f.agent.RefreshPrinters();

      // Sorted, unique, and the snapshot's printers exactly.
      const auto& queues = f.agent.Queues();
      std::set<std::string> names;
      for (size_t i = 0; i < queues.size(); ++i) {
        // A strict order means sorted and free of duplicate handles.
        if (i) {
          ASSERT_LT(queues[i - 1]->Handle(), queues[i]->Handle());
        }
        names.insert(queues[i]->Printer().name);
        const bool monitored = f.host.drivers.count(queues[i]->Printer().driver) > 0;
        ASSERT_EQ(queues[i]->IsMonitored(), monitored) << queues[i]->Printer().name;
        ASSERT_EQ(queues[i]->IsAttached(), monitored);
        if (monitored) {
          // A monitored queue's info starts with its handle, followed by its attributes.
          ASSERT_EQ(LoadLe32(queues[i]->Info()), queues[i]->Handle());
          ASSERT_EQ(LoadLe32(queues[i]->Info() + 4), queues[i]->Printer().attributes);
        }
      }
      std::set<std::string> expected_names;
      for (const auto& p : f.host.printers) expected_names.insert(p.name);
      ASSERT_EQ(names, expected_names) << "seed " << seed << " step " << step;

      // The events each followed queue's subscriber heard.
      for (auto it = sinks.begin(); it != sinks.end();) {
        const uint32_t handle = it->first;
        RecordingSink& sink = *it->second;
        int32_t error;
        auto* q = static_cast<QNPrinterQueue*>(f.agent.FindObject(handle, &error));
        // A queue that vanished or stopped being monitored told its sink kQueueDetached once and
        // nothing else; the sink is then dropped from the follow list.
        if (!q || !q->IsMonitored()) {
          ASSERT_EQ(sink.results, std::vector<uint32_t>{kQueueDetached}) << "seed " << seed;
          if (q) q->QNSubscriberList::Unsubscribe(sink);
          it = sinks.erase(it);
          continue;
        }
        // The notices heard must equal the count worked out from the baseline and the current
        // record.
        const int n = ExpectedInfoEvents(seen[handle], q->Printer(), seen_model[handle] != q->Model());
        ASSERT_EQ(sink.results, std::vector<uint32_t>(static_cast<size_t>(n), kQueueInfoChanged))
            << "seed " << seed << " step " << step << " " << q->Printer().name;
        seen[handle] = q->Printer();
        seen_model[handle] = q->Model();
        sink.results.clear();
        ++it;
      }

      // A second refresh without a change reports and sends nothing.
      ASSERT_EQ(f.agent.RefreshPrinters(), 0u);
      // A refresh without a change returns 0 and sends nothing to any sink.
      for (auto& [handle, sink] : sinks) ASSERT_TRUE(sink->results.empty());
    }
    for (auto& [handle, sink] : sinks) {
      int32_t error;
      if (QNDevice* q = f.agent.FindObject(handle, &error)) q->QNSubscriberList::Unsubscribe(*sink);
    }
    f.agent.Stop();
    // After the stop, every atom the host handed out is freed and no delete went wrong.
    EXPECT_EQ(f.host.LiveAtoms(), 0u);
    EXPECT_EQ(f.host.bad_deletes, 0);
  }
}

TEST(AgentObject, OpensPrintersByNameOrShortUncName) {
  AgentFixture f;
  f.host.drivers["Drv"] = {"T10", 1};
  // Gamma's driver has no entry, so its queue is not monitored and cannot be opened.
  f.host.printers = {Printer("Alpha", "Drv", "LPT1:", kPrinterAttributeShared, "ALPHA"),
                     Printer("Beta", "Drv", "LPT1:", kPrinterAttributeShared, "THIRTEENCHARS"),
                     Printer("Gamma", "NoModel")};
  ASSERT_EQ(f.agent.Start(), 3);
  uint8_t info[240];
  struct Case {
    const char* name;
    int32_t result;
  } cases[] = {{"Alpha", 0}, {"ALPHA", 0}, {"\\\\host\\alpha", 0}, {"\\\\HOST\\ALPHA", 0},
               {"Beta", 0}, {"\\\\HOST\\THIRTEENCHARS", -1801}, {"Gamma", -1801},
               {"Nobody", -1801}};
  // Names match regardless of case, and \\host\share matches a share name regardless of case;
  // Beta's thirteen-character share name is not accepted in that form.
  for (const Case& c : cases) EXPECT_EQ(f.agent.OpenPrinter(c.name, info), c.result) << c.name;
  ASSERT_EQ(f.agent.OpenPrinter("Alpha", info), 0);
  // The info record starts with a handle whose top half is 0x1000, then the attributes carrying
  // kMonitoredMark; the driver name is at byte 208.
  EXPECT_EQ(LoadLe32(info) >> 16, 0x1000u);
  EXPECT_EQ(LoadLe32(info + 4), kPrinterAttributeShared | kMonitoredMark);
  EXPECT_STREQ(reinterpret_cast<char*>(info + 208), "Drv");
}

TEST(AgentObject, FindObjectByHandleRange) {
  AgentFixture f;
  f.host.drivers["Drv"] = {"T10", 1};
  f.host.printers = {Printer("Alpha", "Drv")};
  ASSERT_EQ(f.agent.Start(), 1);
  const uint32_t queue = f.agent.Queues()[0]->Handle();
  struct Case {
    uint32_t handle;
    bool found;
    int32_t error;
  } cases[] = {{queue, true, 0}, {0x10000001, false, -1801}, {0x80010000, false, -1801},
               {0x20000000, false, -6}, {0, false, -6}, {0x90000000, false, -6}};
  for (const Case& c : cases) {
    int32_t error = 0;
    QNDevice* object = f.agent.FindObject(c.handle, &error);
    EXPECT_EQ(object != nullptr, c.found) << std::hex << c.handle;
    if (!c.found) {
      EXPECT_EQ(error, c.error) << std::hex << c.handle;
    }
  }
}

TEST(AgentObject, PrinterWhoseSetUpFailsIsSkipped) {
  AgentFixture f;
  f.host.drivers["Drv"] = {"T10", 1};
  f.host.printers = {Printer("Good", "Drv"), Printer("Bad", "Drv")};
  // Bad's atom fails, so Start counts only Good.
  f.host.failing_atoms = {"Bad"};
  ASSERT_EQ(f.agent.Start(), 1);
  EXPECT_EQ(f.agent.Queues()[0]->Printer().name, "Good");
}

TEST(AgentObject, QueueMonitoredLaterIsAttachedThen) {
  AgentFixture f;
  f.host.printers = {Printer("Late", "Drv")};
  ASSERT_EQ(f.agent.Start(), 1);
  uint8_t info[240];
  // Without a driver entry the queue exists but is not monitored; once the entry appears, the
  // refresh reports a change and attaches it.
  EXPECT_EQ(f.agent.OpenPrinter("Late", info), -1801);
  f.host.drivers["Drv"] = {"T10", 1};
  EXPECT_NE(f.agent.RefreshPrinters(), 0u);
  EXPECT_EQ(f.agent.OpenPrinter("Late", info), 0);
  EXPECT_TRUE(f.agent.Queues()[0]->IsAttached());
}

TEST(AgentObject, PrintersAreReadAgainEveryTenthTick) {
  AgentFixture f;
  f.host.drivers["Drv"] = {"T10", 1};
  // Start with no printers returns 0.
  ASSERT_EQ(f.agent.Start(), 0);
  f.host.printers = {Printer("New", "Drv")};
  // Nine ticks pass without a refresh; the tenth reads the new printer.
  for (uint32_t tick = 1; tick < kRefreshEveryTicks; ++tick) f.agent.OnTimer();
  EXPECT_TRUE(f.agent.Queues().empty());
  f.agent.OnTimer();
  ASSERT_EQ(f.agent.Queues().size(), 1u);
  f.host.settings["PollingLevel"] = 5;
  f.agent.OnTimer();
  EXPECT_EQ(f.agent.PollingLevel(), 5u);
}

// A device kind for the tests: records the requests it is given.
class TestDevice : public QNNetDevice {
 public:
  TestDevice(TickClock& clock, const DeviceAddressPair& address)
      : QNNetDevice(clock, address, "XKD") {}
  int32_t GetPrinterData(OwnedReply& reply) override {
    last_text = reply->Request()->Text() ? reply->Request()->Text() : "";
    // Recording the request text shows which device a port-named request reached.
    return -5;  // refused: the dispatcher answers
  }
  std::string last_text;
};

struct DeviceFixture : AgentFixture {
  DeviceFixture() {
    factory.Register(kDeviceKindXkd, kHandleKindXkd, [this](const DeviceAddressPair& a) {
      return std::make_unique<TestDevice>(clock, a);
    });
    // LPT1: and LPT2: belong to the monitor with an entry in monitors; NET:'s monitor has none,
    // and in the tests NET: gets no device.
    port_host.ports = {{"LPT1:", "Local Monitor", 1}, {"LPT2:", "Local Monitor", 1},
                       {"NET:", "Net Monitor", 1}};
    port_host.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
    host.drivers["Drv"] = {"T10", 1};
  }
};

TEST(AgentObject, RelaysDeviceEventsPerPortToTheRightFilters) {
  DeviceFixture f;
  // Bidi is on, so the queue listens to both local ports.
  f.host.printers = {Printer("Two", "Drv", "LPT1:,LPT2:", kPrinterAttributeEnableBidi)};
  ASSERT_EQ(f.agent.Start(), 1);
  QNPrinterQueue& queue = *f.agent.Queues()[0];
  auto ports = queue.Ports();
  ASSERT_EQ(ports.size(), 2u);
  ASSERT_NE(ports[0].device, nullptr);
  ASSERT_NE(ports[1].device, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(queue.Info() + 8), "LPT1:,LPT2:");

  RecordingSink all, lpt2, lpt1;
  ASSERT_EQ(f.agent.Subscribe(&all, queue.Handle(), nullptr, kEventStatus, 0), 0);
  ASSERT_EQ(f.agent.Subscribe(&lpt2, queue.Handle(), "LPT2:", kEventStatus, 0), 0);
  ASSERT_EQ(f.agent.Subscribe(&lpt1, queue.Handle(), "LPT1:", kEventStatus, 0), 0);
  ports = queue.Ports();
  // Each port counts the unfiltered subscriber and the one naming it: 2 each.
  EXPECT_EQ(ports[0].interest, 2);
  EXPECT_EQ(ports[1].interest, 2);
  // Only LPT2:'s device changes status; the event is relayed tagged "LPT2:" and reaches the
  // unfiltered sink and the LPT2: sink, not the LPT1: sink.
  ports[1].device->SetStatus(0, 10001, 0, true);
  EXPECT_EQ(all.texts, std::vector<std::string>{"LPT2:"});
  EXPECT_EQ(lpt2.texts, std::vector<std::string>{"LPT2:"});
  EXPECT_TRUE(lpt1.texts.empty());

  // Interest follows unsubscribes; a port dropped from the printer releases its device.
  queue.QNSubscriberList::Unsubscribe(lpt2);
  // Only LPT2:'s interest drops, from 2 to 1.
  EXPECT_EQ(queue.Ports()[1].interest, 1);
  f.host.printers[0].ports = "LPT1:";
  f.agent.RefreshPrinters();
  ports = queue.Ports();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].interest, 2);
  // Dropping LPT2: from the printer released its device, leaving LPT1:'s in the registry; LPT1:
  // keeps its interest of 2.
  EXPECT_EQ(f.agent.Registry()->Count(), 1u);
  queue.QNSubscriberList::Unsubscribe(all);
  queue.QNSubscriberList::Unsubscribe(lpt1);
  // With both remaining subscribers gone, LPT1:'s interest is 0.
  EXPECT_EQ(queue.Ports()[0].interest, 0);
}

// Random subscribes, unsubscribes, filter changes, port changes and stops: every port's
// interest is the number of subscribers that want its events, and the queue listens to a
// port's device exactly while that number is above 0.
TEST(AgentObject, InterestFollowsTheSubscribers) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    DeviceFixture f;
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    f.host.printers = {Printer("Two", "Drv", "LPT1:,LPT2:", kPrinterAttributeEnableBidi)};
    ASSERT_EQ(f.agent.Start(), 1);
    const uint32_t handle = f.agent.Queues()[0]->Handle();
    // A client holds both devices as well, so they outlive the queue's references.
    for (const char* port : {"LPT1:", "LPT2:"}) {
      DeviceAddressPair pair{};
      ASSERT_NE(f.agent.PortList().FindPortAddress(port, &pair), 0u);
      pair.kind = kAddressLocalJobLanguage;
      uint8_t info[240];
      // Each open takes a client reference, so a port dropped by a refresh keeps its device.
      ASSERT_EQ(f.agent.OpenPort(testing::Address("C", 3001), pair, "XKD", info), 0);
    }
    const char* filters[] = {"", "LPT1:", "LPT2:", "LPT9:"};
    const char* port_texts[] = {"LPT1:", "LPT2:", "LPT1:,LPT2:", "LPT2:,LPT1:"};
    RecordingSink sinks[4];
    std::map<int, std::string> subscribed;  // sink -> filter
    for (int step = 0; step < 60; ++step) {
      const int op = pick(7);
      const int i = pick(4);
      // Subscribing a sink that is already subscribed changes its filter.
      if (op <= 1) {  // subscribe, or change the filter of a subscriber
        const char* filter = filters[pick(4)];
        ASSERT_EQ(f.agent.Subscribe(&sinks[i], handle, filter, kEventStatus, 0), 0);
        subscribed[i] = filter;
      } else if (op == 2) {
        f.agent.Unsubscribe(sinks[i], handle);
        subscribed.erase(i);
      } else if (op == 3) {
        f.host.printers[0].ports = port_texts[pick(4)];
        f.agent.RefreshPrinters();
      } else if (op == 4) {  // the driver's key goes and comes back: stop, then attach
        f.host.drivers.erase("Drv");
        f.agent.RefreshPrinters();
        f.host.drivers["Drv"] = {"T10", 1};
        f.agent.RefreshPrinters();
      } else if (op == 5) {
        f.agent.OnTimer();
      } else {  // bidi support goes or comes in the same merge that stops the queue
        f.host.printers[0].attributes ^= kPrinterAttributeEnableBidi;
        f.host.drivers.erase("Drv");
        f.agent.RefreshPrinters();
        f.host.drivers["Drv"] = {"T10", 1};
        f.agent.RefreshPrinters();
      }
      auto* queue = f.agent.Queues()[0].get();
      ASSERT_EQ(queue->Handle(), handle);
      for (const auto& port : queue->Ports()) {
        ASSERT_NE(port.device, nullptr);
        int32_t wanted = 0;
        // A port is wanted by unfiltered subscribers and by those naming it; "LPT9:" counts for
        // neither port.
        for (const auto& [sink, filter] : subscribed)
          wanted += filter.empty() || filter == port.name;
        ASSERT_EQ(port.interest, wanted) << "seed " << seed << " step " << step << " " << port.name;
        // Local ports are heard only with bidi, so the queue holds one subscription on a port's
        // device exactly when the port is wanted and bidi is on.
        const bool listens = (f.host.printers[0].attributes & kPrinterAttributeEnableBidi) != 0;
        ASSERT_EQ(port.device->SubscriberCount(), wanted > 0 && listens ? 1u : 0u)
            << "seed " << seed << " step " << step << " " << port.name;
      }
    }
    // Subscribers leave before the stop; afterwards every atom must be freed.
    for (auto& [sink, filter] : subscribed) f.agent.Unsubscribe(sinks[sink], handle);
    f.agent.Stop();
    EXPECT_EQ(f.host.LiveAtoms(), 0u);
  }
}

TEST(AgentObject, RequestsNamingAPortReachItsDevice) {
  DeviceFixture f;
  f.host.printers = {Printer("Uni", "Drv", "LPT1:,NET:")};  // no bidi: local ports not heard
  ASSERT_EQ(f.agent.Start(), 1);
  const uint32_t handle = f.agent.Queues()[0]->Handle();
  // Each is refused: the reply is not taken.
  auto read = [&](uint32_t to, const char* port) {
    OwnedReply reply = testing::NewClientReply(nullptr, QNRQ_GET_PRINTER_DATA, 0, to, 0,
                                               testing::Lists(0, nullptr, port));
    return f.agent.CarryOut(reply);
  };
  // No port text gives -87; an unknown port gives -1796.
  EXPECT_EQ(read(handle, nullptr), -87);
  EXPECT_EQ(read(handle, "LPT9:"), -1796);
  // LPT1: has a device, but without bidi the queue does not listen to it, so the request is
  // refused with -6.
  EXPECT_EQ(read(handle, "LPT1:"), -6);
  EXPECT_EQ(read(handle, "NET:"), -6);  // no device
  // A queue-range handle that names no queue gives -1801.
  EXPECT_EQ(read(0x10000001, "LPT1:"), -1801);
}

TEST(AgentObject, PortReferencesBelongToTheirSender) {
  DeviceFixture f;
  f.host.printers = {Printer("One", "Drv", "LPT1:")};
  ASSERT_EQ(f.agent.Start(), 1);
  DeviceAddressPair pair{};
  ASSERT_NE(f.agent.PortList().FindPortAddress("LPT1:", &pair), 0u);
  pair.kind = kAddressLocalJobLanguage;
  const PTAddress a = testing::Address("A", 3000), b = testing::Address("B", 3000);
  uint8_t info[240];
  // An unregistered kind is refused with -87 before any device is made.
  EXPECT_EQ(f.agent.OpenPort(a, pair, "NOPE", info), -87);
  ASSERT_EQ(f.agent.OpenPort(a, pair, "XKD", info), 0);
  const uint32_t handle = LoadLe32(info);
  // The client's open returns the queue's own device for LPT1:, now holding two references.
  EXPECT_EQ(handle, 0x80010000u);  // the queue's device, shared
  EXPECT_EQ(f.agent.Registry()->FindDevice(handle)->References(), 2u);
  // B took nothing, A only once: the queue's reference survives.
  EXPECT_EQ(f.agent.ClosePort(b, handle), -6);
  EXPECT_EQ(f.agent.ClosePort(a, handle), 0);
  EXPECT_EQ(f.agent.ClosePort(a, handle), -6);
  // The device lives on with the queue's reference only.
  ASSERT_NE(f.agent.Registry()->FindDevice(handle), nullptr);
  EXPECT_EQ(f.agent.Registry()->FindDevice(handle)->References(), 1u);
}

// The stop in parts that the window runs among its other work: each part stops queues
// (their subscribers told, in order, once each; their devices ended with them), then
// deletes them, then ends the devices clients hold, until its budget on the clock is
// spent; meanwhile no new device reference is taken and the spooler's refresh adds no
// queue; the last part leaves nothing.
TEST(AgentObject, StopsInPartsThatKeepToTheirBudget) {
  DeviceFixture f;
  int devices_ended = 0;
  // Counts device destructions, so the test can see when devices end.
  struct CountedDevice : TestDevice {
    CountedDevice(TickClock& clock, const DeviceAddressPair& a, int* ended)
        : TestDevice(clock, a), ended(ended) {}
    ~CountedDevice() override { ++*ended; }
    int* ended;
  };
  f.factory.Register(kDeviceKindXkd, kHandleKindXkd, [&](const DeviceAddressPair& a) {
    return std::make_unique<CountedDevice>(f.clock, a, &devices_ended);
  });
  for (int port = 3; port <= 8; ++port)
    f.port_host.ports.push_back({"LPT" + std::to_string(port) + ":", "Local Monitor", 1});
  for (int i = 1; i <= 6; ++i)
    f.host.printers.push_back(
        Printer("P" + std::to_string(i), "Drv", "LPT" + std::to_string(i) + ":"));
  // Six queues on LPT1:..LPT6:, each with its own device.
  ASSERT_EQ(f.agent.Start(), 6);
  const PTAddress client = testing::Address("C", 3001);
  auto open_port = [&](const char* port) {
    DeviceAddressPair pair{};
    EXPECT_NE(f.agent.PortList().FindPortAddress(port, &pair), 0u) << port;
    pair.kind = kAddressLocalJobLanguage;
    uint8_t info[240];
    return f.agent.OpenPort(client, pair, "XKD", info);
  };
  ASSERT_EQ(open_port("LPT7:"), 0);
  ASSERT_EQ(open_port("LPT8:"), 0);
  // The client's two opens on LPT7: and LPT8: bring the registry to eight devices.
  ASSERT_EQ(f.agent.Registry()->Count(), 8u);

  // Each queue's subscriber takes 10 ms of the clock to hear the stop.
  struct SlowSink : RecordingSink {
    explicit SlowSink(FakeClock& clock) : clock(clock) {}
    int Notify(QNSubscriberList* list, uint32_t event, const char* text, uint32_t param,
               uint32_t result, uint32_t count, const PropertyList* lists) override {
      // Only the stop notice advances the fake clock, 10 ms per queue, which makes StopPart's
      // budget observable.
      if (event == kEventAgent) clock.Advance(10);
      return RecordingSink::Notify(list, event, text, param, result, count, lists);
    }
    FakeClock& clock;
  };
  std::vector<std::unique_ptr<SlowSink>> sinks;  // in the queues' order
  for (const auto& queue : f.agent.Queues()) {
    sinks.push_back(std::make_unique<SlowSink>(f.clock));
    ASSERT_EQ(f.agent.Subscribe(sinks.back().get(), queue->Handle(), nullptr, kEventAgent, 0), 0);
  }
  auto heard = [&] {  // "111000": the first three queues heard the stop
    std::string which;
    for (const auto& sink : sinks) which += std::to_string(sink->results.size());
    return which;
  };

  // 25 ms a part: three queues' stops (30 ms) each.
  EXPECT_FALSE(f.agent.StopPart(25));
  EXPECT_EQ(heard(), "111000");
  // Each stopped queue's device had no other holder, so three stopped queues ended three devices.
  EXPECT_EQ(devices_ended, 3) << "a stopped queue's device goes with it";
  EXPECT_EQ(open_port("LPT7:"), kAgentNotAvailable) << "a device reference during the stop";
  f.host.printers.push_back(Printer("Late", "Drv", "LPT3:"));
  // During the stop a refresh reports nothing and adds no queue.
  EXPECT_EQ(f.agent.RefreshPrinters(), 0u);
  EXPECT_EQ(f.agent.Queues().size(), 6u);
  // Builds and serves the agent's printer queues and devices. Start makes the device registry,
  // reads the ports, turns the spooler's printers into queues (EnumeratePrinters), folds them into
  // the handle-sorted queues_ (Merge) and attaches them (AttachQueues). RefreshPrinters repeats
  // the last three steps, and OnTimer calls it every kRefreshEveryTicks ticks. Requests find their
  // queue or device by handle range in FindObject; print-monitor calls find their queue by printer
  // name. Client device references are counted per sender in port_references_ and are released on
  // ClosePort, when their sender is gone, or as their devices end during the staged stop.
  EXPECT_FALSE(f.agent.StopPart(25));
  // The second part stops the other three queues (another 30 ms) and returns before deleting any.
  EXPECT_EQ(heard(), "111111");
  EXPECT_EQ(devices_ended, 6);
  // The rest takes no time on the clock: one part.
  EXPECT_TRUE(f.agent.StopPart(25));
  for (const auto& sink : sinks) EXPECT_EQ(sink->results, std::vector<uint32_t>{kAgentStopping});
  EXPECT_TRUE(f.agent.Queues().empty());
  EXPECT_EQ(f.agent.Registry(), nullptr);
  // The last part deletes the queues and ends the client's two devices without time passing on the
  // clock.
  EXPECT_EQ(devices_ended, 8);
  EXPECT_EQ(f.host.LiveAtoms(), 0u);
  f.agent.Stop();  // nothing left to do
  // A second Stop finds nothing left and ends no further device.
  EXPECT_EQ(devices_ended, 8);
}

TEST(AgentObject, SetPrinterCarriesOutLevelZeroCommandsOnly) {
  AgentFixture f;
  f.host.drivers["Drv"] = {"T10", 1};
  f.host.printers = {Printer("One", "Drv")};
  ASSERT_EQ(f.agent.Start(), 1);
  auto* queue = f.agent.Queues()[0].get();
  // The queue answers through the pending reply, which needs a request; the decision is
  // visible in what reaches the spooler.
  struct Case {
    uint32_t level, command;
    bool carried_out;
  } cases[] = {{0, 1, true}, {0, 2, true}, {0, 3, true}, {0, 0, false}, {0, 4, false},
               {2, 1, false}, {9, 3, false}};
  for (const Case& c : cases) {
    f.host.controls.clear();
    queue->SetPrinter(testing::Owner(testing::NewClientReply(
        nullptr, QNRQ_SET_PRINTER, 0, queue->Handle(), 0,
        testing::Values({AgentNumberValue(c.level), AgentBytesValue(nullptr, 0),
                         AgentNumberValue(c.command)}))));
    EXPECT_EQ(f.host.controls.size(), c.carried_out ? 1u : 0u) << c.level << " " << c.command;
  }
}

// A device kind that records the print monitor's calls.
class MonitoredDevice : public QNNetDevice {
 public:
  MonitoredDevice(TickClock& clock, const DeviceAddressPair& address, std::string* identity)
      : QNNetDevice(clock, address, "XKD"), identity_(identity) {}
  int32_t GetDeviceIdentity(DiscoveredDevice* out) override {
    // An empty identity string makes the device answer -1121, with no model.
    if (identity_->empty()) return -1121;
    std::strncpy(out->model, identity_->c_str(), sizeof(out->model) - 1);
    return 0;
  }
  void ReleasePort(const DeviceAddressPair&) override { ++released; }
  void ReclaimPort(const DeviceAddressPair&) override { ++reclaimed; }
  void UpdateJobStatus(uint32_t job, uint32_t state) override { states.push_back(state); }
  void SetStatus(uint32_t error, uint32_t status, uint32_t flags, bool force) override {
    statuses.push_back({error, status});
  }
  int released = 0, reclaimed = 0;
  std::vector<uint32_t> states;
  std::vector<std::pair<uint32_t, uint32_t>> statuses;

 private:
  std::string* identity_;
};

// The model check of devices that answer at once: its result, answered before the call
// returns (-99: not answered).
int32_t CheckModel(QNAgent& agent, const char* printer, const char* port, const char* model,
                   uint32_t job, JobModelTarget* target) {
  // -99 stays only if done is never called. The default post runs answers at once, so for these
  // devices the answer comes before CheckPortModel returns.
  int32_t answered = -99;
  agent.CheckPortModel(printer, port, model, job, nullptr,
                       [&](int32_t result, const JobModelTarget* found) {
                         answered = result;
                         if (found) *target = *found;
                       });
  return answered;
}

TEST(AgentObject, PrintMonitorModelCheck) {
  struct Case {
    const char* model;        // from the print monitor
    const char* identity;     // what the device answers ("" none)
    uint32_t device_check;
    int32_t result;
    std::vector<uint32_t> states;
  } cases[] = {
      {"T10", "", 1, 0, {}},
      {"", "T10", 1, 0, {}},
      {"", "", 1, 1, {kJobModelUnknown}},
      {"T99", "T10", 1, 2, {kJobModelDiffers}},
      {"", "T99", 1, 2, {kJobModelDiffers}},
      {"T99", "", 0, 0, {}},
  };
  for (const Case& c : cases) {
    AgentFixture f;
    std::string identity = c.identity;
    MonitoredDevice* device = nullptr;
    f.factory.Register(kDeviceKindXkd, kHandleKindXkd, [&](const DeviceAddressPair& a) {
      auto d = std::make_unique<MonitoredDevice>(f.clock, a, &identity);
      device = d.get();
      return d;
    });
    f.port_host.ports = {{"LPT1:", "Local Monitor", 1}};
    f.port_host.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
    f.host.drivers["Drv"] = {"T10", 1};
    f.host.settings["DeviceChk"] = c.device_check;
    f.host.jobs[7] = {"a-user-name-of-21-chr", "\\\\PC1"};
    f.host.printers = {Printer("One", "Drv", "LPT1:")};
    ASSERT_EQ(f.agent.Start(), 1);
    ASSERT_NE(device, nullptr);
    JobModelTarget target;
    EXPECT_EQ(CheckModel(f.agent, "One", "LPT1:", c.model, 7, &target), c.result) << c.model;
    EXPECT_EQ(device->states, c.states) << c.model << "/" << c.identity;
    // Every case releases the port once, whether or not the identity was read.
    EXPECT_EQ(device->released, 1);
    EXPECT_EQ(target.user, "HOST");  // the job's user name is longer than 20 characters
    // The leading backslashes of the job's computer name are stripped.
    EXPECT_EQ(target.computer, "PC1");
  }
}

TEST(AgentObject, PrintMonitorPortCalls) {
  AgentFixture f;
  std::string identity;
  MonitoredDevice* device = nullptr;
  f.factory.Register(kDeviceKindXkd, kHandleKindXkd, [&](const DeviceAddressPair& a) {
    auto d = std::make_unique<MonitoredDevice>(f.clock, a, &identity);
    device = d.get();
    return d;
  });
  f.port_host.ports = {{"LPT1:", "Local Monitor", 1}, {"COM1:", "", 1}};
  f.port_host.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
  f.host.drivers["Drv"] = {"T10", 1};
  f.host.jobs[3] = {"me", "\\\\PC2"};
  f.host.printers = {Printer("One", "Drv", "LPT1:,COM1:")};
  ASSERT_EQ(f.agent.Start(), 1);
  ASSERT_NE(device, nullptr);
  JobModelTarget target;
  // An unknown printer still answers 0.
  EXPECT_EQ(CheckModel(f.agent, "Nobody", "LPT1:", "T10", 3, &target), 0);
  EXPECT_EQ(CheckModel(f.agent, "One", "LPT1:", "T10", 3, &target), 0);
  EXPECT_EQ(target.user, "me");
  EXPECT_EQ(f.agent.PortRequest("One", "LPT1:"), 0);
  EXPECT_EQ(device->reclaimed, 1);
  EXPECT_EQ(f.agent.PortJobEvent("One", "LPT1:", 3, 0x10), 0);
  // An unknown port gives -1796; COM1: has no monitor entry and so no device, giving -6.
  EXPECT_EQ(f.agent.PortJobEvent("One", "LPT9:", 3, 0x10), -1796);
  EXPECT_EQ(f.agent.PortJobEvent("One", "COM1:", 3, 0x10), -6);
  EXPECT_EQ(device->states.back(), 0x10u);
  PropertyValue status{2, 4, 40010}, error{2, 4, 5};
  PropertyList lists[] = {{0x10040, 0, 1, &error}, {0x10004, 0, 1, &error}, {0x10003, 0, 1, &status}};
  // The first list's id matches neither property. The second gives the error 5 and the third the
  // status 40010, so SetStatus gets (5, 40010).
  EXPECT_EQ(f.agent.PortSetProperties("One", "LPT1:", 0, 3, lists), 0);
  ASSERT_EQ(device->statuses.size(), 1u);
  EXPECT_EQ(device->statuses[0], std::make_pair(5u, 40010u));
  EXPECT_EQ(f.agent.PortSetProperties("One", "LPT1:", 0, 1, lists), 0);  // no status: nothing
  EXPECT_EQ(device->statuses.size(), 1u);
}

// A device whose identity read the test answers when it chooses.
class LateDevice final : public MonitoredDevice {
 public:
  using MonitoredDevice::MonitoredDevice;
  void ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                    std::function<void(int32_t)> done) override {
    // Holds the record and its completion, so the test decides when and how the read answers.
    owed_record = std::move(record);
    owed = std::move(done);
  }
  std::shared_ptr<DiscoveredDevice> owed_record;
  std::function<void(int32_t)> owed;
};

// The model check hands the identity read to the device and returns; it is answered when
// the device answers (through the window's queue), or without a target when the agent
// stopped meanwhile: once either way.
TEST(AgentObject, ModelCheckIsAnsweredWhenItsDeviceAnswers) {
  for (const bool stop_first : {false, true}) {
    std::deque<std::function<void()>> window;  // the window thread's queued work
    FakeClock clock;
    FakeAgentHost host;
    FakePortHost port_host;
    DeviceFactory factory;
    // The post queues work on window instead of running it, standing in for the window thread's
    // queue.
    QNAgent agent(clock, host, port_host, factory,
                  [&](std::function<void()> work, std::function<void()>) {
                    window.push_back(std::move(work));
                    return true;
                  });
    std::string identity;
    LateDevice* device = nullptr;
    factory.Register(kDeviceKindXkd, kHandleKindXkd, [&](const DeviceAddressPair& a) {
      auto d = std::make_unique<LateDevice>(clock, a, &identity);
      device = d.get();
      return d;
    });
    port_host.ports = {{"LPT1:", "Local Monitor", 1}};
    port_host.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
    host.drivers["Drv"] = {"T10", 1};
    host.jobs[7] = {"me", "\\\\PC1"};
    host.printers = {Printer("One", "Drv", "LPT1:")};
    ASSERT_EQ(agent.Start(), 1);
    std::vector<int32_t> results;
    std::string user;
    agent.CheckPortModel("One", "LPT1:", "", 7, nullptr, [&](int32_t result, const JobModelTarget* t) {
      results.push_back(result);
      user = t ? t->user : "-";
    });
    ASSERT_TRUE(device->owed);
    EXPECT_TRUE(results.empty());
    // The port is not released before the identity read answers.
    EXPECT_EQ(device->released, 0);
    if (stop_first) {
      // The completion is taken out before Stop destroys the device, then called with the failure
      // a gone device gives.
      auto owed = std::move(device->owed);
      agent.Stop();  // the device goes; its read's answer comes after
      owed(kAgentNotAvailable);
    } else {
      // The device answers T99, which differs from the driver's T10.
      std::snprintf(device->owed_record->model, sizeof(device->owed_record->model), "T99");
      device->owed(0);
    }
    EXPECT_TRUE(results.empty()) << "answered on the window thread, not the device's";
    // Draining the queue runs the answer as the window thread would.
    while (!window.empty()) {
      auto work = std::move(window.front());
      window.pop_front();
      work();
    }
    if (stop_first) {
      EXPECT_EQ(results, std::vector<int32_t>{0});
      EXPECT_EQ(user, "-");
    } else {
      EXPECT_EQ(results, std::vector<int32_t>{2});  // the model differs
      EXPECT_EQ(device->released, 1);
      EXPECT_EQ(device->states, std::vector<uint32_t>{kJobModelDiffers});
      EXPECT_EQ(user, "me");
    }
  }
}

TEST(DeviceRegistry, SharesDevicesAndNumbersHandlesPerKind) {
  FakeClock clock;
  DeviceFactory factory;
  QNDeviceRegistry registry(factory);
  auto make = [&](const char* kind) {
    return [&clock, kind](const DeviceAddressPair& a) {
      return std::make_unique<QNNetDevice>(clock, a, kind);
    };
  };
  DeviceAddressPair a{}, b{}, c{};
  a.address[0] = 2; a.address[4] = 10;
  b = a; b.address[3] = 99;  // another UDP port, same host
  c.address[0] = 2; c.address[4] = 11;
  // With no kinds registered, CreateDevice makes nothing.
  EXPECT_EQ(registry.CreateDevice(a, "DQTP"), nullptr);  // no kinds registered
  factory.Register("DQTP", kHandleKindDqtp, make("DQTP"));
  factory.Register("MIB", kHandleKindMib, make("MIB"));
  QNNetDevice* d1 = registry.CreateDevice(a, "DQTP");
  QNNetDevice* shared = registry.CreateDevice(b, "DQTP");
  QNNetDevice* m = registry.CreateDevice(a, "MIB");
  QNNetDevice* d2 = registry.CreateDevice(c, "DQTP");
  ASSERT_TRUE(d1 && m && d2) << "devices made: " << d1 << ", " << m << ", " << d2;

  // b differs from a only in address[3], and gets the same device with a second reference.
  EXPECT_EQ(shared, d1);
  EXPECT_EQ(d1->References(), 2u);
  // Handles count up per kind: the DQTP devices get 0x80040000 and 0x80040001, and MIB gets
  // 0x80020000.
  EXPECT_EQ(d1->DeviceHandle(), 0x80040000u);
  EXPECT_EQ(m->DeviceHandle(), 0x80020000u);
  EXPECT_EQ(d2->DeviceHandle(), 0x80040001u);
  // A null kind returns the earliest device at the address and takes one more reference, so d1 now
  // needs three releases.
  EXPECT_EQ(registry.CreateDevice(a, nullptr), d1);  // the earlier one, any kind
  EXPECT_EQ(registry.FindDeviceByAddress(a), d1);
  EXPECT_EQ(registry.FindNextDeviceByAddress(d1, a), m);
  EXPECT_EQ(registry.FindNextDeviceByAddress(m, a), nullptr);
  registry.ReleaseDevice(d1);
  registry.ReleaseDevice(d1);
  EXPECT_EQ(registry.FindDevice(0x80040000), d1);
  registry.ReleaseDevice(d1);
  EXPECT_EQ(registry.FindDevice(0x80040000), nullptr);
  // d1 gone, m and d2 remain.
  EXPECT_EQ(registry.Count(), 2u);
  // The counter goes on from the last value used.
  EXPECT_EQ(registry.CreateDevice(a, "DQTP")->DeviceHandle(), 0x80040002u);
}

// A device kind whose identity answer the test chooses per port number.
class IdentifiedDevice : public QNNetDevice {
 public:
  IdentifiedDevice(TickClock& clock, const DeviceAddressPair& address, const char* kind,
                   std::map<std::string, int32_t>* answers)
      : QNNetDevice(clock, address, kind), answers_(answers) {}
  int32_t GetDeviceIdentity(DiscoveredDevice* out) override {
    // The key joins the kind and the address's first data byte, e.g. "XKD1" for LPT1:.
    const std::string key = std::string(KindText()) + std::to_string(Address().Data()[0]);
    auto it = answers_->find(key);
    const int32_t result = it == answers_->end() ? -1121 : it->second;
    if (result == 0) std::snprintf(out->kind, sizeof(out->kind), "%s", KindText());
    return result;
  }

 private:
  std::map<std::string, int32_t>* answers_;
};

TEST(DeviceRegistry, DiscoversPrintersOnLocalPorts) {
  FakeClock clock;
  FakePortHost ports;
  ports.ports = {{"LPT1:", "Local Monitor", 1}, {"LPT2:", "Local Monitor", 1},
                 {"LPT3:", "Local Monitor", 1}, {"LPT_USB1:", "Usb Monitor", 1}};
  ports.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
  ports.monitors["Usb Monitor"] = {1, 0x9708, "LPT_USB%d:"};
  QNPortList list(ports);
  list.RefreshPorts();
  std::map<std::string, int32_t> answers;
  DeviceFactory factory;
  for (const char* kind : {"XKD", "DQTP"})
    factory.Register(kind, kind[0] == 'X' ? kHandleKindXkd : kHandleKindDqtp,
                     [&clock, &answers, kind](const DeviceAddressPair& a) {
                       return std::make_unique<IdentifiedDevice>(clock, a, kind, &answers);
                     });
  auto registry = std::make_shared<QNDeviceRegistry>(factory);
  // LPT1: and LPT_USB1: answer the job language (the key is kind and port number); LPT2:
  // is held by the control protocol, which answers there; LPT3: answers neither.
  answers = {{"XKD1", 0}, {"XKD2", -170}, {"DQTP2", 0}, {"DQTP3", 0}};
  auto discover = [&](uint32_t flags, uint32_t capacity) {
    std::vector<DiscoveredDevice> records;
    bool answered = false;
    // The answer comes through the completion; with RunAtOnce it comes before the call returns,
    // and the test requires exactly one answer.
    DiscoverLocalDevices(registry, list, flags, capacity, RunAtOnce(),
                         [&](std::vector<DiscoveredDevice> found) {
                           EXPECT_FALSE(answered) << "the discovery answered twice";
                           answered = true;
                           records = std::move(found);
                         });
    EXPECT_TRUE(answered) << "the discovery never answered";

    return records;
  };
  // Without bit 0 nothing is discovered.
  EXPECT_EQ(discover(0, 8).size(), 0u);
  const std::vector<DiscoveredDevice> records = discover(1, 8);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_STREQ(records[0].kind, "XKD");
  EXPECT_STREQ(records[1].kind, "DQTP");
  // LPT2:'s control-protocol record carries the local control-protocol address kind.
  EXPECT_EQ(LoadDeviceAddressPair(records[1].address).kind, kAddressLocalControlProtocol);
  EXPECT_STREQ(records[2].kind, "XKD");
  DeviceAddressPair usb = LoadDeviceAddressPair(records[2].address);
  // The USB port is found through its own monitor, whose family 0x9708 the address keeps.
  EXPECT_EQ(usb.Family(), 0x9708);
  // A capacity of 1 limits the answer to one record.
  EXPECT_EQ(discover(1, 1).size(), 1u);
  // Devices made only for discovery are gone again.
  EXPECT_EQ(registry->Count(), 0u);
}

}  // namespace
}  // namespace zp
