#include "mib/portable/session_layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "mib/tests/test_fakes.h"

namespace zp {
namespace {

using namespace zp::test;

struct Outcome {
  bool timed_out;
  int32_t status;
  uint32_t session;
  uint32_t request_id;
  size_t bindings;
};

struct Recorder : ResponseHandler {
  void OnResponse(const DeviceAddressPair* from, int32_t status, uint32_t session,
                  const std::vector<uint8_t>*, uint32_t request_id, int32_t, int32_t,
                  const std::vector<DecodedBinding>& bindings) override {
    outcomes.push_back({from == nullptr, status, session, request_id, bindings.size()});
  }
  std::vector<Outcome> outcomes;
};

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(layer.Start(&handler), kMibOk);
    ASSERT_EQ(layer.Open(0, address, &session, 1), kMibOk);
  }
  // Begins, adds one binding of the uptime object and sends.
  int32_t SendOne(uint32_t id) {
    int32_t r = layer.Begin(session, kPduGetRequest, community, 6, id);
    if (r != kMibOk) return r;
    bool full = false;
    r = layer.AddBinding(session, id, name.data(), name.size(), null_value, &full);
    if (r != kMibOk) return r;
    return layer.Send(session, id);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) timers.Tick();
  }
  FakeTransport transport;
  TimerService timers;
  SessionLayer layer{transport, timers};
  Recorder handler;
  DeviceAddressPair address{};
  uint32_t session = 0;
  const uint8_t community[6] = {'p', 'u', 'b', 'l', 'i', 'c'};
  Oid name{1, 3, 6, 1, 2, 1, 25, 1, 1, 0};
  BerValue null_value{kTagNull, nullptr, 0, nullptr, 0};
};

TEST_F(Sessions, QueueBehindTheMaximumOutstanding) {
  ASSERT_EQ(SendOne(0x10001), kMibOk);
  ASSERT_EQ(SendOne(0x10002), kMibOk);
  ASSERT_EQ(SendOne(0x10003), kMibOk);
  ASSERT_EQ(transport.sent.size(), 1u);  // the others wait
  // An answer to the first sends the second at once.
  Bytes answer = Answer(0x10001, {BindNumber(name, kTagTimeTicks, 5)});
  layer.OnDatagram(session, &address, answer.data(), answer.size(), 0);
  ASSERT_EQ(handler.outcomes.size(), 1u);
  EXPECT_EQ(handler.outcomes[0].request_id, 0x10001u);
  ASSERT_EQ(transport.sent.size(), 2u);
  EXPECT_EQ(ReadSent(transport.sent[1].second).request_id, 0x10002);
  // The second times out (5000 ms = 26 ticks); the third goes out then.
  Ticks(26);
  ASSERT_EQ(handler.outcomes.size(), 2u);
  EXPECT_TRUE(handler.outcomes[1].timed_out);
  EXPECT_EQ(handler.outcomes[1].status, kSessionTimeoutStatus);
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(ReadSent(transport.sent[2].second).request_id, 0x10003);
  // A late answer to the second still reaches the handler; nothing else moves.
  answer = Answer(0x10002, {BindNumber(name, kTagTimeTicks, 5)});
  layer.OnDatagram(session, &address, answer.data(), answer.size(), 0);
  EXPECT_EQ(handler.outcomes.size(), 3u);
  EXPECT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(layer.slots_in_use(), 1u);
}

TEST_F(Sessions, QueueAndSlotLimitsFreeWhatTheyRefuse) {
  ASSERT_EQ(SendOne(1), kMibOk);
  for (uint32_t id = 2; id <= 41; ++id) ASSERT_EQ(SendOne(id), kMibOk);
  EXPECT_EQ(SendOne(42), kMibQueueFull);
  EXPECT_EQ(layer.slots_in_use(), 41u);  // the refused message left nothing behind
  uint32_t other = 0;
  ASSERT_EQ(layer.Open(0, address, &other, 100), kMibOk);
  session = other;
  for (uint32_t id = 100; id < 159; ++id) ASSERT_EQ(SendOne(id), kMibOk);
  EXPECT_EQ(layer.Begin(session, kPduGetRequest, community, 6, 500), kMibNoRequestSlot);
  EXPECT_EQ(SendOne(501), kMibNoRequestSlot);  // the session did not stay half-begun
  // Closing drops everything without a handler call; nothing fires later.
  EXPECT_EQ(layer.Close(other), kMibOk);
  EXPECT_EQ(layer.slots_in_use(), 41u);
  Ticks(60);
  for (const Outcome& o : handler.outcomes) EXPECT_NE(o.session, other);
}

TEST_F(Sessions, RepeatsAndTimeOuts) {
  MibTimeout timeout{500, 1};  // 3000 ms at least
  ASSERT_EQ(layer.SetTimeout(&timeout), kMibOk);
  EXPECT_EQ(layer.response_timeout(), 3000u);
  EXPECT_EQ(layer.SetTimeout(nullptr), kMibNullPointer);
  ASSERT_EQ(SendOne(7), kMibOk);
  Ticks(15);
  EXPECT_EQ(transport.sent.size(), 1u);
  Ticks(1);  // 16 ticks: the repeat
  EXPECT_EQ(transport.sent.size(), 2u);
  EXPECT_EQ(transport.sent[1].second, transport.sent[0].second);
  Ticks(15);
  EXPECT_TRUE(handler.outcomes.empty());
  Ticks(1);  // 32 ticks = 6.4 s: the time-out
  ASSERT_EQ(handler.outcomes.size(), 1u);
  EXPECT_EQ(handler.outcomes[0].request_id, 7u);
  // A message the transport refuses is repeated after 500 ms (3 ticks).
  transport.refuse = kMibNoRecord;
  ASSERT_EQ(SendOne(8), kMibOk);
  Ticks(2);
  EXPECT_EQ(transport.sent.size(), 3u);
  Ticks(1);
  EXPECT_EQ(transport.sent.size(), 4u);
}

TEST_F(Sessions, MessageSizeRules) {
  // One binding may make a message of up to 484 bytes; a second only up to 160.
  auto message_with = [&](size_t first, size_t second, bool* full_second) {
    layer.Begin(session, kPduSetRequest, community, 6, 9);
    Bytes a(first, 'a'), b(second, 'b');
    bool full = false;
    layer.AddBinding(session, 9, name.data(), name.size(), {kTagOctetString, a.data(), a.size(), nullptr, 0}, &full);
    bool first_full = full;
    if (!full && second)
      layer.AddBinding(session, 9, name.data(), name.size(), {kTagOctetString, b.data(), b.size(), nullptr, 0}, full_second);
    layer.Abort(session, 9);
    return first_full;
  };
  bool second_full = false;
  size_t largest = 0;
  for (size_t v = 400; v < 500 && !message_with(v, 0, &second_full); ++v) largest = v;
  ASSERT_GT(largest, 400u);
  ASSERT_LT(largest, 499u);
  // The largest single value that fits gives a message of at most 484 bytes.
  layer.Begin(session, kPduSetRequest, community, 6, 9);
  Bytes a(largest, 'a');
  bool full = true;
  layer.AddBinding(session, 9, name.data(), name.size(), {kTagOctetString, a.data(), a.size(), nullptr, 0}, &full);
  ASSERT_FALSE(full) << "the largest value that fits filled the message";

  ASSERT_EQ(layer.Send(session, 9), kMibOk);
  EXPECT_LE(transport.sent.back().second.size(), 484u);
  EXPECT_GT(transport.sent.back().second.size(), 480u);
  layer.Close(session);
  ASSERT_EQ(layer.Open(0, address, &session, 1), kMibOk);
  EXPECT_FALSE(message_with(10, 80, &second_full));
  EXPECT_FALSE(second_full);
  EXPECT_FALSE(message_with(10, 120, &second_full));
  EXPECT_TRUE(second_full);
  EXPECT_EQ(layer.slots_in_use(), 0u);
}

TEST_F(Sessions, AnswersThatDoNotDecodeOrMatch) {
  ASSERT_EQ(SendOne(0x10001), kMibOk);
  // Not a GetResponse, or a bad header: dropped, the request still waits.
  Bytes junk = {0x30, 3, 2, 1, 0};
  layer.OnDatagram(session, &address, junk.data(), junk.size(), 0);
  Bytes other = Answer(0x10009, {BindNumber(name, kTagTimeTicks, 5)});
  layer.OnDatagram(session, &address, other.data(), other.size(), 0);
  ASSERT_EQ(handler.outcomes.size(), 1u);  // a late answer: the handler hears it
  EXPECT_EQ(layer.slots_in_use(), 1u);
  // An answer whose binding does not decode ends its slot and is reported.
  Bytes bad = Answer(0x10001, {Bind(name, kTagCounter, {1, 2, 3, 4, 5, 6})});
  layer.OnDatagram(session, &address, bad.data(), bad.size(), 0);
  ASSERT_EQ(handler.outcomes.size(), 2u);
  EXPECT_EQ(handler.outcomes[1].status, kMibError);
  EXPECT_EQ(handler.outcomes[1].request_id, 0x10001u);
  EXPECT_EQ(layer.slots_in_use(), 0u);
  Ticks(40);
  EXPECT_EQ(handler.outcomes.size(), 2u);
}

}  // namespace
}  // namespace zp
