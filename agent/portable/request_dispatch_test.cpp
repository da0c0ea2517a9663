/*
 * Drives AgentRequestService through fakes: a clock, a transport that records every message sent,
 * a window link and an agent object with one real device and one printer. The fixture starts the
 * service and sets the agent, and each Send packs a message, delivers it through
 * AgentServiceCallback and dispatches at once, so answers can be read from the transport right
 * after. The tests cover the start announcement and the dispatch rules, including across the tick
 * wrap. They also cover value checking, the shape of refusals, forwarded requests completed from
 * another thread, subscriptions carrying device events, silently dropped messages, and the client
 * user table.
 */
#include "agent/portable/request_dispatch.h"

#include <gtest/gtest.h>

#include <map>

#include "agent/tests/agent_test_fakes.h"
#include "agent/portable/device.h"
#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"

namespace zp {
namespace {

using testing::Address;
using testing::DescribeLists;
using testing::FakeClock;
using testing::FakeTransport;
using testing::PackMessage;

class FakeWindow final : public AgentWindowLink {
 public:
  // Setting exists to false makes the callback drop every message.
  bool WindowExists() override { return exists; }
  // Counts wake-ups, so a test can tell whether a message was queued.
  void PostRequestQueued() override { ++posted; }
  bool exists = true;
  int posted = 0;
};

// An agent object with one device (handle 0x80010001) and one printer "P1" (0x10000005).
class FakeAgent final : public AgentObject {
 public:
  // The device gets the fixed handle, so subscriptions and forwarded requests for kDevice reach a
  // real QNNetDevice.
  explicit FakeAgent(TickClock& clock) : device(clock, DeviceAddressPair{}, "DQTP") {
    device.SetDeviceHandle(kDevice);
  }
  static constexpr uint32_t kDevice = 0x80010001;
  static constexpr uint32_t kPrinter = 0x10000005;

  int32_t OpenPrinter(const char* name, uint8_t* info) override {
    // Only "P1" opens. The handle goes little-endian into the first four bytes, where the
    // dispatcher reads id2 from, and the last byte of the 240-byte block is marked so a test can
    // see it travel.
    if (std::string(name) != "P1") return kAgentUnknownObject;
    StoreLe32(info, kPrinter);
    info[239] = 0x5A;
    return 0;
  }
  int32_t OpenPort(const PTAddress& sender, const DeviceAddressPair& pair, const char* kind,
                   uint8_t* info) override {
    // Any kind other than "DQTP" is refused with kAgentInvalidValue.
    if (std::string(kind) != "DQTP") return kAgentInvalidValue;
    FillDeviceInfo(info, kDevice, kDeviceClassDirect, kind);
    return 0;
  }
  int32_t ClosePort(const PTAddress& sender, uint32_t handle) override {
    // Records each handle closed, because close-port sends no answer to check.
    closed.push_back(handle);
    return 0;
  }
  int32_t Subscribe(QNEventSink* sink, uint32_t handle, const char* text, uint32_t mask,
                    uint32_t timeout) override {
    // Only the device handle takes subscriptions; any other handle answers
    // kAgentUnknownObjectKind.
    if (handle != kDevice) return kAgentUnknownObjectKind;
    return device.Subscribe(sink, text, mask, timeout);
  }
  int32_t Unsubscribe(const QNEventSink& sink, uint32_t handle) override {
    if (handle != kDevice) return kAgentUnknownObjectKind;
    device.Unsubscribe(sink);
    return 0;
  }
  // The forwarded operations: -1801 for an unknown handle, else the device's default; a
  // job read is taken and answered later from another thread.
  int32_t CarryOut(OwnedReply& r) override {
    // A handle other than kDevice is refused at once, and the dispatcher completes the refusal.
    const QNAgentRequest& request = *r->Request();
    if (request.header.id2 != kDevice) return kAgentUnknownObject;
    if (request.header.code == QNRQ_SET_PRINTER) last_command = request.Command();
    if (request.header.code == QNRQ_GET_JOB) {
      pending_text = request.Text();
      // Moving the reply out empties the dispatcher's OwnedReply, and returning 0 tells it the
      // request was taken, so nothing is answered until a test completes pending.
      pending = std::move(r);
      return 0;
    }
    return device.CarryOut(r);
  }

  QNNetDevice device;
  std::vector<uint32_t> closed;
  uint32_t last_command = 0;
  OwnedReply pending;
  const char* pending_text = nullptr;  // kept by the device until it completes
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : agent(clock), service(clock, queue, users, window) {
    // Started before the agent is set; the announcement is taken off the transport so that tests
    // see only their own answers.
    endpoint = service.Start(transport);
    service.SetAgentObject(&agent);
    transport.Take();  // the start announcement
  }

  // Receives a request with the given values in list 0, then dispatches.
  void Send(uint32_t code, uint32_t id1, uint32_t id2, std::vector<PropertyValue> values,
            const char* text = nullptr, const PTAddress& from = Address("CLIENT", 2001)) {
    // Lists over the vector's storage. No values means no list at all.
    PropertyList list{0, 0, static_cast<uint32_t>(values.size()), values.data()};
    const auto bytes = PackMessage(code, id1, id2, text, 0, 0, values.empty() ? 0 : 1, &list);
    // Each send gets the next sequence number, which comes back as the answer's Param.
    service.AgentServiceCallback(0, from, ++sequence, bytes.data(), bytes.size());
    service.DispatchAgentRequests();
  }

  // Starting at 5000 makes 5000 the service's start tick, which the subscription test expects as a
  // notification's id1.
  FakeClock clock{5000};
  FakeTransport transport;
  QNRequestQueue queue;
  QNClientUserTable users;
  FakeWindow window;
  FakeAgent agent;
  AgentRequestService service;
  std::shared_ptr<AgentEndpoint> endpoint;
  uint32_t sequence = 0;
};

TEST_F(DispatchTest, StartAnnouncesToEveryComputerAndTheOwn) {
  FakeTransport t;
  // The clock is set before Start, so 777 becomes the start tick in id1 and in AgentStartTick.
  clock.Set(777);
  QNRequestQueue q;
  AgentRequestService s(clock, q, users, window);
  s.Start(t);
  const auto sent = t.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_STREQ(sent[0].to.computer, "*");
  EXPECT_STREQ(sent[1].to.computer, ".");
  for (const auto& m : sent) {
    EXPECT_EQ(m.to.id, 1u);
    EXPECT_EQ(m.Code(), QNNT_AGENT_EVENT);
    EXPECT_EQ(m.Id1(), 777u);
    EXPECT_EQ(m.Id2(), 0u);
    EXPECT_EQ(m.Result(), 1u);
    EXPECT_EQ(m.ListCount(), 0u);
  }
  EXPECT_EQ(s.AgentStartTick(), 777u);
}

// Start tick, age across the tick wrap, vanished senders and the exempt codes.
TEST_F(DispatchTest, DispatchRules) {
  // status -1 is the device's default answer, which shows the request passed every rule and
  // reached the device; status 1 stands for no message at all.
  struct Case {
    const char* name;
    uint32_t code;
    uint32_t id1;      // 1: the current tick
    uint32_t age;      // ms between receipt and dispatch
    bool dead;
    int32_t status;    // of the one reply; 1: no reply
  };
  const Case cases[] = {
      {"tick 0", QNRQ_GET_PRINTER, 0, 0, false, -1},
      {"current tick", QNRQ_GET_PRINTER, 1, 0, false, -1},
      {"earlier run", QNRQ_GET_PRINTER, 42, 0, false, kAgentEarlierRun},
      {"earlier run, dead sender", QNRQ_GET_PRINTER, 42, 0, true, kAgentEarlierRun},
      {"age 20000", QNRQ_GET_PRINTER, 0, 20000, false, -1},
      {"age 20001", QNRQ_GET_PRINTER, 0, 20001, false, 1},
      {"subscribe aged", QNRQ_NOTIFY_ON, 0, 20001, false, 0},
      {"unsubscribe aged", QNRQ_NOTIFY_OFF, 0, 20001, false, 0},
      {"dead sender", QNRQ_GET_PRINTER, 0, 0, true, 1},
      {"dead sender subscribes", QNRQ_NOTIFY_ON, 0, 0, true, 0},
      {"dead sender unsubscribes", QNRQ_NOTIFY_OFF, 0, 0, true, 0},
      {"dead sender closes", QNRQ_CLOSE_PORT, 0, 0, true, 1},
      {"unknown code", 0x10009999, 0, 0, false, kAgentUnknownCode},
  };
  // From 0xFFFFF000 (4294963200) an age of 20001 ms ends at tick 15905 after the wrap. Each case
  // is still measured as 20001 ms, not as a huge or negative span.
  for (const uint32_t start : {5000u, 0xFFFFF000u}) {  // the second crosses the wrap
    for (const Case& c : cases) {
      // A fresh clock, transport, queue and service for each case, so nothing carries over between
      // cases.
      FakeClock clk(start);
      FakeTransport t;
      QNRequestQueue q;
      QNClientUserTable u;
      FakeWindow w;
      FakeAgent a(clk);
      AgentRequestService s(clk, q, u, w);
      s.Start(t);
      s.SetAgentObject(&a);
      t.Take();
      const PTAddress from = Address("CLIENT", 2001);
      // Marked dead before receipt; liveness is checked only at dispatch.
      if (c.dead) t.SetDead(from);
      std::vector<PropertyValue> values = {AgentNumberValue(2), AgentNumberValue(0)};
      PropertyList list{0, 0, 2, values.data()};
      // An id1 of 1 in the table means this run's start tick; 0 and 42 are sent as they are.
      const auto bytes = PackMessage(c.code, c.id1 == 1 ? start : c.id1, FakeAgent::kDevice,
                                     nullptr, 0, 0, 1, &list);
      s.AgentServiceCallback(0, from, 9, bytes.data(), bytes.size());
      // The clock moves between receipt and dispatch, so the age is measured from receipt.
      clk.Advance(c.age);
      s.DispatchAgentRequests();
      const auto sent = t.Take();
      if (c.status == 1) {
        EXPECT_TRUE(sent.empty()) << c.name;
        continue;
      }
      ASSERT_EQ(sent.size(), 1u) << c.name;
      EXPECT_EQ(sent[0].status, c.status) << c.name;
      EXPECT_EQ(sent[0].Id1(), start) << c.name;
      EXPECT_EQ(sent[0].Param(), 9u) << c.name;
      // Refusals made by the dispatcher carry id2 0 and return the request's own list unchanged.
      if (c.status == kAgentEarlierRun || c.status == kAgentUnknownCode) {
        EXPECT_EQ(sent[0].Id2(), 0u) << c.name;
        EXPECT_EQ(DescribeLists(sent[0].bytes), "#0: n2 n0") << c.name;  // own lists back
      }
    }
  }
}

TEST_F(DispatchTest, ConnectPrinterRecordsTheUserAndAnswersTheInformation) {
  // The second connect from CLIENT replaces alice with bob.
  Send(QNRQ_CONNECT_PRINTER, 0, 0, {AgentTextValue("P1"), AgentTextValue("alice")});
  Send(QNRQ_CONNECT_PRINTER, 0, 0, {AgentTextValue("P1"), AgentTextValue("bob")});
  // P9 is unknown, yet carol is still recorded for OTHER, and the refusal returns the request's
  // own values.
  Send(QNRQ_CONNECT_PRINTER, 0, 0, {AgentTextValue("P9"), AgentTextValue("carol")},
       nullptr, Address("OTHER", 2002));
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].status, 0);
  EXPECT_EQ(sent[0].Id2(), FakeAgent::kPrinter);
  // An empty text and the 240-byte info block.
  EXPECT_EQ(DescribeLists(sent[0].bytes), "#0: t b240");
  EXPECT_EQ(sent[0].bytes.back(), 0x5A);  // the block's last byte travels
  EXPECT_EQ(sent[2].status, kAgentUnknownObject);
  EXPECT_EQ(sent[2].Id2(), 0u);
  EXPECT_EQ(DescribeLists(sent[2].bytes), "#0: tP9 tcarol");
  ASSERT_EQ(users.Size(), 2u);
  EXPECT_STREQ(users.FindUser("CLIENT"), "bob");
  EXPECT_STREQ(users.FindUser("OTHER"), "carol");
}

TEST_F(DispatchTest, ConnectPortEchoesAddressAndKind) {
  // A 34-byte address pair; its contents do not matter to the fake, which checks only the kind.
  uint8_t pair[34] = {17, 0, 2, 0, 0, 161, 127, 0, 0, 2};
  Send(QNRQ_CONNECT_PORT, 0, 0,
       {AgentBytesValue(pair, 34), AgentTextValue("DQTP"), AgentTextValue("alice")});
  // Kind "ABC" is refused by the fake with kAgentInvalidValue.
  Send(QNRQ_CONNECT_PORT, 0, 0, {AgentBytesValue(pair, 34), AgentTextValue("ABC")});
  // Close-port is recorded by the agent but sends nothing, so two answers are expected for three
  // sends.
  Send(QNRQ_CLOSE_PORT, 0, FakeAgent::kDevice, {});
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 2u);  // close-port is not answered
  EXPECT_EQ(sent[0].status, 0);
  EXPECT_EQ(sent[0].Id2(), FakeAgent::kDevice);
  EXPECT_EQ(DescribeLists(sent[0].bytes), "#0: b34 tDQTP b240");
  EXPECT_EQ(sent[1].status, kAgentInvalidValue);
  EXPECT_EQ(agent.closed, std::vector<uint32_t>{FakeAgent::kDevice});
}

// Wrong request values are refused with -87 before anything is handed on.
TEST_F(DispatchTest, RequestValuesAreChecked) {
  struct Case {
    const char* name;
    uint32_t code;
    std::vector<PropertyValue> values;
  };
  uint8_t pair[34] = {};
  const Case cases[] = {
      {"connect printer without user", QNRQ_CONNECT_PRINTER, {AgentTextValue("P1")}},
      {"connect printer number", QNRQ_CONNECT_PRINTER, {AgentNumberValue(1), AgentTextValue("u")}},
      {"connect printer empty name", QNRQ_CONNECT_PRINTER, {AgentTextValue(""), AgentTextValue("u")}},
      {"connect port short pair", QNRQ_CONNECT_PORT, {AgentBytesValue(pair, 33), AgentTextValue("DQTP")}},
      {"connect port no kind", QNRQ_CONNECT_PORT, {AgentBytesValue(pair, 34)}},
      {"subscribe text mask", QNRQ_NOTIFY_ON, {AgentTextValue("2"), AgentNumberValue(0)}},
      {"subscribe no time-out", QNRQ_NOTIFY_ON, {AgentNumberValue(2)}},
      {"get printer no level", QNRQ_GET_PRINTER, {}},
      {"set printer level 2", QNRQ_SET_PRINTER, {AgentNumberValue(2), AgentBytesValue(pair, 34), AgentNumberValue(0)}},
      {"set printer command 4", QNRQ_SET_PRINTER, {AgentNumberValue(0), AgentBytesValue(nullptr, 0), AgentNumberValue(4)}},
      {"set printer no data", QNRQ_SET_PRINTER, {AgentNumberValue(0), AgentNumberValue(0), AgentNumberValue(1)}},
      {"enum jobs two values", QNRQ_ENUM_JOBS, {AgentNumberValue(0), AgentNumberValue(5)}},
      {"get job text id", QNRQ_GET_JOB, {AgentTextValue("1"), AgentNumberValue(0)}},
      {"set job no command", QNRQ_SET_JOB, {AgentNumberValue(1), AgentNumberValue(0), AgentBytesValue(nullptr, 0)}},
  };
  for (const Case& c : cases) {
    Send(c.code, 0, FakeAgent::kDevice, c.values);
    const auto sent = transport.Take();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].status, kAgentInvalidValue) << c.name;
  }
  // Still 0, which shows that none of the refused set-printer requests reached CarryOut.
  EXPECT_EQ(agent.last_command, 0u);

  // The commands that are taken.
  Send(QNRQ_SET_PRINTER, 0, FakeAgent::kDevice,
       {AgentNumberValue(0), AgentBytesValue(nullptr, 0), AgentNumberValue(3)});
  EXPECT_EQ(agent.last_command, 3u);
  EXPECT_EQ(DescribeLists(transport.Take()[0].bytes), "#0: n0 b0 n3");
}

// A forwarded request that no object takes is answered at once in the form of its code,
// quoting the handle it named, its text (the printer requests have none) and its own values,
// without data.
TEST_F(DispatchTest, ARefusalHasTheFormOfItsRequest) {
  static const uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    uint32_t code;
    std::vector<PropertyValue> values;
    const char* text;
    const char* lists;
  };
  const Case cases[] = {
      {QNRQ_GET_PRINTER, {AgentNumberValue(2)}, "", "#0: n2"},
      {QNRQ_SET_PRINTER,
       {AgentNumberValue(0), AgentBytesValue(data, 4), AgentNumberValue(1)},
       "",
       "#0: n0 b0 n1"},
      {QNRQ_GET_PRINTER_DATA, {AgentNumberValue(7)}, "LPT1:", "#0: n7"},
      {QNRQ_SET_PRINTER_DATA, {AgentTextValue("x")}, "LPT1:", "#0: tx"},
      {QNRQ_ENUM_JOBS,
       {AgentNumberValue(1), AgentNumberValue(5), AgentNumberValue(4)},
       "LPT1:",
       "#0: n1 n0 n4"},
      {QNRQ_GET_JOB, {AgentNumberValue(12), AgentNumberValue(5)}, "LPT1:", "#0: n12 n5"},
      {QNRQ_SET_JOB,
       {AgentNumberValue(12), AgentNumberValue(0), AgentBytesValue(data, 4), AgentNumberValue(3)},
       "LPT1:",
       "#0: n12 n0 b0 n3"},
  };
  for (const Case& c : cases) {
    // Handle 0x10000099 is unknown to the fake, so every code is refused by it and answered at
    // once by the dispatcher.
    Send(c.code, 0, 0x10000099, c.values, "LPT1:");
    const auto sent = transport.Take();
    ASSERT_EQ(sent.size(), 1u) << std::hex << c.code;
    EXPECT_EQ(sent[0].status, kAgentUnknownObject) << std::hex << c.code;
    EXPECT_EQ(sent[0].Id2(), 0x10000099u) << std::hex << c.code;
    // The printer requests answer with an empty text even though "LPT1:" was sent; the others
    // repeat it.
    EXPECT_EQ(sent[0].Text(), c.text) << std::hex << c.code;
    // Byte values come back empty ("b0" for the four bytes sent), and the enum-jobs count in the
    // middle comes back 0.
    EXPECT_EQ(DescribeLists(sent[0].bytes), c.lists) << std::hex << c.code;
  }
}

// The forwarding rule: a refusal is completed at once with the shape of the operation; an
// operation the object took is answered later, once, from another thread.
TEST_F(DispatchTest, ForwardedOperations) {
  // An unknown handle, refused at once.
  Send(QNRQ_ENUM_JOBS, 0, 0x10000099, {AgentNumberValue(1), AgentNumberValue(5), AgentNumberValue(4)}, "LPT1:");
  Send(QNRQ_ENUM_JOBS, 0, FakeAgent::kDevice, {AgentNumberValue(1), AgentNumberValue(5), AgentNumberValue(4)});
  // Taken by the fake and left pending, so only two answers arrive before it is completed.
  Send(QNRQ_GET_JOB, 0, FakeAgent::kDevice, {AgentNumberValue(12), AgentNumberValue(5)}, "LPT2:");
  auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].status, kAgentUnknownObject);
  EXPECT_EQ(sent[0].Text(), "LPT1:");
  EXPECT_EQ(DescribeLists(sent[0].bytes), "#0: n1 n0 n4");  // count 0, no records
  EXPECT_EQ(sent[1].status, -1);                           // the device's default
  EXPECT_EQ(sent[1].Id2(), FakeAgent::kDevice);

  ASSERT_NE(agent.pending, nullptr);
  static const uint8_t record[160] = {};
  // Completed on another thread, then joined, so the answer is on the transport before the check
  // below.
  std::thread([&] {
    agent.pending->CompleteGetJob(0, FakeAgent::kDevice, agent.pending_text, 12, 5, record);
  }).join();
  sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Text(), "LPT2:");
  // The answer's code is the request code with bit 0x20000000 set, and its text is the one the
  // request carried.
  EXPECT_EQ(sent[0].Code(), QNRQ_GET_JOB | 0x20000000);
  EXPECT_EQ(DescribeLists(sent[0].bytes), "#0: n12 n5 b160");

  // With no object, even close-port, which is otherwise never answered, is refused with
  // kAgentNotAvailable, because the object check comes before the switch.
  service.SetAgentObject(nullptr);
  Send(QNRQ_CLOSE_PORT, 0, FakeAgent::kDevice, {});
  EXPECT_EQ(transport.Take()[0].status, kAgentNotAvailable);
}

// A client subscribes to a device and hears its status change as a transport notification;
// after unsubscribing it hears nothing.
TEST_F(DispatchTest, SubscriptionCarriesDeviceEventsToTheClient) {
  // Mask 2|8 is sent and echoed as 10; the time-out is echoed unchanged.
  Send(QNRQ_NOTIFY_ON, 0, FakeAgent::kDevice, {AgentNumberValue(2 | 8), AgentNumberValue(600000)}, "LPT1:");
  Send(QNRQ_NOTIFY_ON, 0, 0x10000099, {AgentNumberValue(2), AgentNumberValue(0)});
  auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].status, 0);
  EXPECT_EQ(sent[0].Text(), "LPT1:");
  EXPECT_EQ(DescribeLists(sent[0].bytes), "#0: n10 n600000");
  EXPECT_EQ(sent[1].status, kAgentUnknownObjectKind);
  EXPECT_EQ(agent.device.SubscriberCount(), 1u);

  // A status change on the device reaches the subscriber as a notification, not a reply. It goes
  // to CLIENT:2001 with the start tick in id1 and the device handle in id2.
  agent.device.SetStatus(0, 10001, 0x80, false);
  sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].reply);
  EXPECT_STREQ(sent[0].to.computer, "CLIENT");
  EXPECT_EQ(sent[0].to.id, 2001u);
  EXPECT_EQ(sent[0].Code(), QNNT_STATUS);
  EXPECT_EQ(sent[0].Id1(), 5000u);
  EXPECT_EQ(sent[0].Id2(), FakeAgent::kDevice);
  EXPECT_EQ(sent[0].Result(), 0x80u);
  EXPECT_EQ(DescribeLists(sent[0].bytes), "#65539: n10001 | #65540: n0 | #65600: n4");

  // After unsubscribing, the next status change sends nothing.
  Send(QNRQ_NOTIFY_OFF, 0, FakeAgent::kDevice, {});
  EXPECT_EQ(transport.Take()[0].status, 0);
  agent.device.SetStatus(0, 10002, 0, false);
  EXPECT_TRUE(transport.Take().empty());
}

TEST_F(DispatchTest, MalformedOrUnwantedMessagesAreDroppedSilently) {
  PropertyValue text = AgentTextValue("P1");
  PropertyList list{0, 0, 1, &text};
  const auto good = PackMessage(QNRQ_CONNECT_PRINTER, 0, 0, nullptr, 0, 0, 1, &list);
  std::vector<std::vector<uint8_t>> bad;
  // Each entry below is a good message with a single change. Each one must fail to unpack, so
  // nothing is queued and the window is not woken.
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 59));  // short header
  auto longer = good;
  longer.push_back(0);  // one byte more than its contents
  bad.push_back(longer);
  auto marker = good;
  marker[1] = 0x21;
  bad.push_back(marker);
  auto no_nul = good;
  no_nul[no_nul.size() - 1] = 'x';  // the text loses its NUL
  bad.push_back(no_nul);
  auto offset = good;
  StoreLe32(&offset[60 + 12], 0xFFFFFFF0);  // values outside the message
  bad.push_back(offset);
  auto count = good;
  StoreLe32(&count[56], 0x10000000);  // more lists than bytes
  bad.push_back(count);
  auto header_text = good;
  std::memset(&header_text[16], 'a', 32);  // header text without NUL
  bad.push_back(header_text);
  for (const auto& b : bad) service.AgentServiceCallback(0, Address("C", 2001), 1, b.data(), b.size());
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(window.posted, 0);

  window.exists = false;
  // A well-formed message is still dropped while the window does not exist.
  service.AgentServiceCallback(0, Address("C", 2001), 1, good.data(), good.size());
  EXPECT_EQ(queue.Size(), 0u);
  window.exists = true;

  // Stopped: queued requests go unanswered, later ones are not taken.
  service.AgentServiceCallback(0, Address("C", 2001), 1, good.data(), good.size());
  EXPECT_EQ(window.posted, 1);
  // Stop discards the request queued just above, so it is never answered.
  service.Stop();
  EXPECT_EQ(queue.Size(), 0u);
  // After Stop the callback finds no end-point and drops the message, so dispatching afterwards
  // sends nothing.
  service.AgentServiceCallback(0, Address("C", 2001), 1, good.data(), good.size());
  service.DispatchAgentRequests();
  EXPECT_TRUE(transport.Take().empty());
}

TEST(ClientUserTable, OneRecordPerComputerBoundedAndCut) {
  QNClientUserTable table;
  table.Record("PC1", "alice");
  // Names are compared case-sensitively, so this is a second computer.
  table.Record("pc1", "bob");  // case-sensitive: another computer
  table.Record("PC1", "carol");
  EXPECT_EQ(table.Size(), 2u);
  EXPECT_STREQ(table.FindUser("PC1"), "carol");
  EXPECT_STREQ(table.FindComputerOfUser("bob"), "pc1");

  table.Record("A-VERY-LONG-COMPUTER-NAME", "a-user-name-longer-than-twenty");
  // The computer name is cut to 15 characters and the user name to 20.
  EXPECT_STREQ(table.At(2).computer, "A-VERY-LONG-COM");
  EXPECT_STREQ(table.At(2).user, "a-user-name-longer-t");

  // 300 more records push the table past kMaximumRecords; the oldest records are evicted first, so
  // PC1 goes and the newest remains.
  for (int i = 0; i < 300; ++i) table.Record(("C" + std::to_string(i)).c_str(), "u");
  EXPECT_EQ(table.Size(), QNClientUserTable::kMaximumRecords);
  EXPECT_EQ(table.FindUser("PC1"), nullptr);  // the oldest went first
  EXPECT_STREQ(table.FindUser("C299"), "u");
}

}  // namespace
}  // namespace zp
