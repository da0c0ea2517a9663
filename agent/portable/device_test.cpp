/*
 * Tests the network device's portable behaviour: address equality and the 34-byte address round
 * trip, then, on one MIB device with an event log subscribed, status and job events, job-state
 * merging, timed status resends, relaying, device info and the operation table. The fixture gives
 * every test a fresh device with handle 0x80020001 and a fake clock starting at 1000 ms. Each
 * check reads the events the device sent as text lines from the log's Take, which also empties it,
 * so every test takes once to discard events it does not check. The last test drives the device
 * from two threads at once.
 */
#include "agent/portable/device.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/printer_addresses.h"
#include "agent/portable/pending_reply.h"

namespace zp {
namespace {

using testing::FakeClock;
using testing::LoopbackAddress;

// Builds an address whose first two bytes hold the family, low byte first, followed by at most 14
// data bytes; Family(0x9707, {1}) gives the bytes 07 97 01 and zeros after them.
DeviceAddressPair Family(uint16_t family, std::vector<uint8_t> data) {
  DeviceAddressPair p{};
  p.address[0] = static_cast<uint8_t>(family);
  p.address[1] = static_cast<uint8_t>(family >> 8);
  for (size_t i = 0; i < data.size() && i < 14; ++i) p.address[2 + i] = data[i];
  return p;
}

TEST(DeviceAddress, EqualityRules) {
  struct Case {
    const char* name;
    DeviceAddressPair a, b;
    bool equal;
  };
  const Case cases[] = {
      {"same IPv4, other port", LoopbackAddress(2, 161), LoopbackAddress(2, 47545), true},
      {"other IPv4", LoopbackAddress(2, 161), LoopbackAddress(3, 161), false},
      {"kind ignored", LoopbackAddress(2, 161, kAddressUdp), LoopbackAddress(2, 161, kAddressTcp),
       true},
      {"IPX same node, other socket", Family(6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x40, 0}),
       Family(6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x45, 1}), true},
      {"IPX other node", Family(6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}),
       Family(6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), false},
      {"families differ", Family(0x9707, {1}), Family(0x9708, {1}), false},
      {"family below local: all bytes", Family(0x9000, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
       Family(0x9000, {1}), false},
      {"family below local: equal", Family(0x9000, {1, 2}), Family(0x9000, {1, 2}), true},
      {"local: sub-numbers both set, equal", Family(0x9707, {1, 0x20}), Family(0x9707, {1, 0x20}), true},
      {"local: sub-numbers both set, differ", Family(0x9707, {1, 0x20}), Family(0x9707, {1, 0x1F}), false},
      {"local: one without sub-number", Family(0x9707, {1, 0}), Family(0x9707, {1, 0x1F}), true},
      {"local: other port", Family(0x9707, {1, 0}), Family(0x9707, {2, 0}), false},
      {"local: later bytes ignored", Family(0xA000, {3, 0, 9}), Family(0xA000, {3, 0, 8}), true},
  };
  // Each case is checked in both orders, so the equality must also be symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(SameDeviceAddress(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(SameDeviceAddress(c.b, c.a), c.equal) << c.name << " (reversed)";
  }
  uint8_t bytes[34];
  const DeviceAddressPair p = LoopbackAddress(9, 161, kAddressIpx);
  StoreDeviceAddressPair(p, bytes);
  EXPECT_EQ(bytes[0], 0xE8);  // 1000, little-endian
  EXPECT_EQ(bytes[1], 0x03);
  // The loaded pair must match the stored one byte for byte (memcmp over the whole struct), not
  // just compare equal under SameDeviceAddress, which ignores the port.
  const DeviceAddressPair back = LoadDeviceAddressPair(bytes);
  EXPECT_EQ(std::memcmp(&back, &p, sizeof(p)), 0);
}

// Records the device's events as text. Sinks are called outside the list's lock, so
// reports from two threads reach the log at the same time.
class EventLog final : public QNEventSink {
 public:
  // A line reads "e<event> p<param> r<result>" followed by every value of every list; a byte value
  // is written as its length, so a 60-byte info block shows as 60.
  int Notify(QNSubscriberList*, uint32_t event, const char*, uint32_t param, uint32_t result,
             uint32_t n, const PropertyList* lists) override {
    std::string line = "e" + std::to_string(event) + " p" + std::to_string(param) + " r" +
                       std::to_string(result);
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = 0; j < lists[i].count; ++j)
        line += " " + std::to_string(lists[i].values[j].type == kValueBytes
                                          ? lists[i].values[j].length
                                          : lists[i].values[j].value);
    // Only the push is locked: the line is built outside it, and Take swaps the whole vector out
    // under the same lock.
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(line);
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> hold(lock);
    out.swap(lines);
    return out;
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

// Members are destroyed in reverse order, so the device goes before the log and the clock it uses.
class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() : device(clock, LoopbackAddress(2, 161), "MIB") {
    device.SetDeviceHandle(0x80020001);
    // The mask takes events 1, 2 and 8, the job, status and relayed events the tests below expect.
    device.Subscribe(&log, nullptr, 1 | 2 | 8, 0);  // Release does nothing: the log stays ours
  }
  using Lines = std::vector<std::string>;
  FakeClock clock{1000};
  EventLog log;
  QNNetDevice device;
};

TEST_F(DeviceTest, StatusIsSentOnceAndKeepsThePrintingBit) {
  device.SetStatus(0, 10001, 0, false);
  device.SetStatus(0, 10001, 0, false);  // same values: nothing
  device.SetStatus(0, 10001, 0, true);   // forced
  device.SetStatus(2, 40000, 0x80, false);
  // The result is the status flags: 0x80 shows as r128.
  EXPECT_EQ(log.Take(), (Lines{"e2 p0 r0 10001 0 3", "e2 p0 r0 10001 0 3",
                               "e2 p0 r128 40000 2 4"}));

  device.MergeJobState(7, kJobPrintingOnPrinter);  // sets 0x400 with a forced event
  // r1152 is the stored 0x80 with 0x400 added (128 + 1024).
  EXPECT_EQ(log.Take(), Lines{"e2 p0 r1152 40000 2 4"});
  device.SetStatus(0, 10001, 0x2, false);  // nonzero flags keep 0x400
  EXPECT_EQ(device.StoredStatus().flags, 0x402u);
  device.SetStatus(0, 10001, 0, false);  // flags 0 do not
  EXPECT_EQ(device.StoredStatus().flags, 0u);
}

TEST_F(DeviceTest, JobStateMerging) {
  struct Step {
    uint32_t job, state, merged;
    size_t jobs;
    uint32_t flags;  // stored status flags afterwards
  };
  // Each step gives the job and reported state, the merged state MergeJobState returns, the number
  // of jobs kept and the stored flags; the comments name the bits a state clears from the job's
  // earlier state.
  const Step steps[] = {
      {5, kJobLeftSpooler, kJobLeftSpooler, 1, 0},
      {5, kJobArrivedAtPrinter, kJobArrivedAtPrinter, 1, 0},                  // clears 0x200000
      {5, kJobReadyOnPrinter | 0x10, kJobReadyOnPrinter | 0x10, 1, 0},         // clears 0x600000
      {5, kJobPrintingOnPrinter, kJobPrintingOnPrinter | 0x10, 1, 0x400},      // clears 0xE00000
      {5, kJobPrinted, kJobPrinted | kJobPrintingOnPrinter, 1, 0x400},         // clears 0x10
      {5, kJobPrintedOnPrinter, kJobPrintedOnPrinter | kJobPrinted, 1, 0},     // clears 0x2E00000
      {6, kJobDeleted, kJobDeleted, 1, 0},          // unknown job with 0x100: not kept
      {6, kJobLeftSpooler, kJobLeftSpooler, 2, 0},
      {6, kJobDeleted, kJobDeleted, 1, 0},          // known job with 0x100: removed
      {8, kJobFailed, kJobFailed | kJobDeleted, 1, 0},
      {9, kJobDeleting, kJobDeleting, 2, 0},
      {9, kJobPrintedOnPrinter, kJobPrintedOnPrinter | kJobDeleting, 2, 0},  // 0x4: no clearing
      {10, kJobPrintingOnPrinter, kJobPrintingOnPrinter, 3, 0x400},
      {0, kJobDeleted, kJobDeleted, 0, 0},          // job 0 with 0x100 empties the map
  };
  for (const Step& s : steps) {
    EXPECT_EQ(device.MergeJobState(s.job, s.state), s.merged) << s.job << " " << std::hex << s.state;
    EXPECT_EQ(device.JobCount(), s.jobs) << s.job << " " << std::hex << s.state;
    EXPECT_EQ(device.StoredStatus().flags, s.flags) << s.job << " " << std::hex << s.state;
  }
  // Exactly four forced status events: set and cleared twice.
  EXPECT_EQ(log.Take(), (Lines{"e2 p0 r1024 0 0 3", "e2 p0 r0 0 0 3", "e2 p0 r1024 0 0 3",
                               "e2 p0 r0 0 0 3"}));
}

TEST_F(DeviceTest, JobEvents) {
  uint8_t info[60] = {};
  device.SetJobStatus(3, 0x10, 0, nullptr);
  device.SetJobStatus(3, 0x10, 0, nullptr);  // the same event: sent once
  device.SetJobStatus(3, 0x80, 2, info);
  device.UpdateJobStatus(4, kJobDeleted);
  // The second event carries its 2 and the 60-byte info; job 4 was never reported before and still
  // gets its event, with result 0x100.
  EXPECT_EQ(log.Take(), (Lines{"e1 p3 r16", "e1 p3 r128 2 60", "e1 p4 r256"}));
}

TEST_F(DeviceTest, PollResendsAfterSixtySecondsAcrossTheWrap) {
  // The second start lies near the top of the 32-bit millisecond range, so the sixty-second age is
  // also checked there; 10001 + start % 7 gives each round its own status value.
  for (const uint32_t start : {1000u, 0xFFFF0000u}) {
    clock.Set(start);
    // A forced set sends at once and starts the sixty seconds from this time.
    device.SetStatus(0, 10001 + start % 7, 0, true);
    log.Take();
    clock.Set(start + 60000);
    device.Poll(3);
    EXPECT_TRUE(log.Take().empty()) << "exactly 60000 ms does not resend";
    clock.Set(start + 60001);
    device.Poll(3);
    EXPECT_EQ(log.Take().size(), 1u) << std::hex << start;
    // The resend restarted the age, so an immediate second poll sends nothing.
    device.Poll(3);
    EXPECT_TRUE(log.Take().empty());
  }
  // With a status stored, a resend request is answered at the next poll without waiting for the
  // age.
  device.RequestStatusResend();
  device.Poll(3);
  EXPECT_EQ(log.Take().size(), 1u);

  device.Unsubscribe(log);  // no subscribers: the status is forgotten, nothing sent
  clock.Advance(120000);
  device.Poll(3);
  EXPECT_EQ(device.StoredStatus().status, 0u);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(DeviceTest, ResendRequestWithoutStatusWaitsForTheAge) {
  device.RequestStatusResend();
  device.Poll(3);
  EXPECT_TRUE(log.Take().empty());
  // With nothing stored, the request alone sends nothing; only the age does.
  clock.Advance(60001);  // a device that never reported sends its zero status after 60 s
  device.Poll(3);
  EXPECT_EQ(log.Take(), Lines{"e2 p0 r0 0 0 3"});
}

TEST_F(DeviceTest, RelaysAndDefaultsAndOperationTable) {
  // As a sink, the device relays to its own subscribers.
  device.Notify(nullptr, 8, "x", 0, 3, 0, nullptr);
  EXPECT_EQ(log.Take(), Lines{"e8 p0 r3"});

  uint8_t info[240];
  // The info block holds the handle at offset 0, the device class at 4 and the kind text from 8.
  FillDeviceInfo(info, device.DeviceHandle(), kDeviceClassMib, device.KindText());
  EXPECT_EQ(LoadLe32(info), 0x80020001u);
  EXPECT_EQ(LoadLe32(info + 4), 2u);
  EXPECT_STREQ(reinterpret_cast<char*>(info + 8), "MIB");
  // The base device fills no info of its own and returns -1.
  EXPECT_EQ(device.GetDeviceInfo(info), -1);

  DeviceOperation op{};
  EXPECT_FALSE(device.FindDeviceOperation(0x10001, &op));
  static const DeviceOperationEntry first[] = {{0x10001, "PRODUCT", 0}, {0x10002, "MACHINE", 1}};
  static const DeviceOperationEntry second[] = {{0x20001, "DUPLEX", 2}};
  // The table ends at the row with null entries; a found operation takes its name and flag from
  // the entry and its read and write functions from the entry's row, so DUPLEX has only a write
  // and PRODUCT's row has only a read.
  static const DeviceOperationRow table[] = {
      {first, 2, [](DeviceOperationContext*) {}, nullptr},
      {second, 1, nullptr, [](DeviceOperationContext*) {}},
      {nullptr, 0, nullptr, nullptr}};
  device.SetOperationTable(table);
  ASSERT_TRUE(device.FindDeviceOperation(0x20001, &op));
  EXPECT_STREQ(op.name, "DUPLEX");
  EXPECT_EQ(op.flag, 2u);
  EXPECT_EQ(op.read, nullptr);
  EXPECT_EQ(op.write, table[1].write);
  ASSERT_TRUE(device.FindDeviceOperation(0x10002, &op));
  EXPECT_EQ(op.read, table[0].read);
  EXPECT_FALSE(device.FindDeviceOperation(0x30001, &op));
}

// A protocol thread reports status and jobs while the window thread polls and subscribes:
// no deadlock, no lost memory, and the stored status ends as the last one reported.
TEST_F(DeviceTest, ConcurrentStatusAndJobReports) {
  // 5000 rounds of status and job reports, with job numbers 0 to 8 alternately printing and
  // deleted, while the window thread polls and expires.
  std::thread protocol([&] {
    for (uint32_t i = 0; i < 5000; ++i) {
      device.SetStatus(0, 10000 + i % 5, i % 3 ? 0x80 : 0, false);
      device.SetJobStatus(i % 9, i % 2 ? kJobPrintingOnPrinter : kJobDeleted, 0, nullptr);
    }
    // Reported after the loop, so the stored status ends as 12345 with error 1 whatever order the
    // two threads ran in.
    device.SetStatus(1, 12345, 0x2, false);
  });
  QNSubscriberList* list = &device;
  // 2000 rounds of 61 ms are 122000 ms, more than sixty seconds twice over, so polls send timed
  // resends while the reports arrive.
  for (int i = 0; i < 2000; ++i) {
    device.Poll(3);
    clock.Advance(61);
    // Expire is reached through the subscriber list, the base the registry's polls use.
    list->Expire();
  }
  protocol.join();
  EXPECT_EQ(device.StoredStatus().status, 12345u);
  EXPECT_EQ(device.StoredStatus().error, 1u);
}

}  // namespace
}  // namespace zp
