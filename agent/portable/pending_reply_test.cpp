/*
 * Tests how a pending reply, built from a request bound to an agent endpoint, turns its completion
 * call into replies on the endpoint's transport, which a fake transport records. MakeRequest fixes
 * the sender and sequence 7, which each reply echoes as its parameter, and the endpoint's tick
 * kTick comes back as the reply's first id. The tests check the exact bytes of an enum-jobs reply,
 * the property lists of each completion kind on success and failure, the follow-up sent after a
 * too-large reply, and that a closed endpoint sends nothing. The last test checks that Close waits
 * for a send already inside the transport.
 */
#include "agent/portable/pending_reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "agent/tests/agent_test_fakes.h"
#include "contracts/portable/request_codes.h"

namespace zp {
namespace {

using testing::FakeTransport;
using testing::Hex;

// Passed to each endpoint and expected back as each reply's Id1; in the golden bytes it is the
// third word, little-endian "34120000".
constexpr uint32_t kTick = 0x1234;

// Sequence 7 reappears as each reply's Param() and as the word "07000000" in the golden bytes.
std::unique_ptr<QNAgentRequest> MakeRequest(const std::shared_ptr<AgentEndpoint>& endpoint,
                                            uint32_t code) {
  auto request = std::make_unique<QNAgentRequest>();
  request->socket = endpoint;
  request->sender = testing::Address("CLIENT", 2001);
  request->sequence = 7;
  request->header.marker = kMessageMarker;
  request->header.code = code;
  return request;
}

// Three level-0 job records answered for "LPT1:": the whole reply, byte for byte.
TEST(PendingReply, EnumJobsGoldenBytes) {
  FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, kTick);
  // Three four-byte level-0 records holding 1, 2 and 3 little-endian; they are the last 12 bytes
  // of the first reply.
  const uint8_t records[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  // Succeeds for "LPT1:" with first 0, count 3 and level 0; 0x80010001 shows up little-endian as
  // "01000180" in the header.
  QNPendingReply(MakeRequest(endpoint, QNRQ_ENUM_JOBS))
      .CompleteEnumJobs(0, 0x80010001, "LPT1:", 0, 3, 0, records);
  // Fails with -1801, no port and no records; its list keeps the three numbers first 2, count 0
  // and level 4, but carries no byte value.
  QNPendingReply(MakeRequest(endpoint, QNRQ_ENUM_JOBS))
      .CompleteEnumJobs(-1801, 0x80010001, nullptr, 2, 0, 4, nullptr);
  const auto sent = transport.Sent();
  // Both completions share one transport, so the replies are recorded in completion order.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].reply);
  EXPECT_EQ(sent[0].status, 0);
  // Offsets count from the start of the message: 60 header bytes plus the 16-byte list header put
  // the values at 76, and three 8-byte numbers plus the 8-byte byte-value header put the records
  // at 76 + 32 = 108, giving a list size of 16 + 24 + 8 + 12 = 60.
  EXPECT_EQ(sent[0].bytes, Hex("00200000 01300030 34120000 01000180"
                               "4c505431 3a000000 00000000 00000000"
                               "00000000 00000000 00000000 00000000"
                               "07000000 00000000 01000000"
                               "00000000 3c000000 04000000 4c000000"  // list: size 60, 4 values at 76
                               "02000400 00000000 02000400 03000000"  // first 0, count 3
                               "02000400 00000000 04000c00 6c000000"  // level 0, 12 bytes at 108
                               "01000000 02000000 03000000"));
  EXPECT_EQ(sent[1].status, -1801);
  // The header is the same apart from the zeroed text field; the list is 16 + 3 × 8 = 40 bytes.
  EXPECT_EQ(sent[1].bytes, Hex("00200000 01300030 34120000 01000180"
                               "00000000 00000000 00000000 00000000"
                               "00000000 00000000 00000000 00000000"
                               "07000000 00000000 01000000"
                               "00000000 28000000 03000000 4c000000"  // three numbers, no bytes
                               "02000400 02000000 02000400 00000000 02000400 04000000"));
}

// Every completion's reply shape on success and failure.
TEST(PendingReply, ReplyShapes) {
  // 480 bytes, first byte 9; each completion copies only as many bytes as its level and count call
  // for: 3 level-4 records give 396 (132 each), one level-5 record gives 160, set-job level 0
  // gives 4, and an unknown level gives 0.
  static const uint8_t record[3 * 160] = {9};
  struct Case {
    const char* name;
    uint32_t code;
    std::function<void(QNPendingReply*)> complete;
    const char* text;
    const char* lists;
  };
  // Echoed back unchanged by both the get and the set printer-data completions, whether they
  // succeed or fail.
  const PropertyValue given_values[] = {AgentTextValue("x"), AgentNumberValue(5)};
  // Tag 0x10003 with two values; the const_cast is needed because PropertyList points to mutable
  // values.
  const PropertyList given[] = {{0x10003, 0, 2, const_cast<PropertyValue*>(given_values)}};
  // Expected lists are written as "#tag:" in decimal (0x10003 is 65539) followed by each value: n
  // and a number, t and a text, b and a byte length; a failure drops the byte value of a read but
  // keeps the numbers.
  const Case cases[] = {
      {"subscribe", QNRQ_NOTIFY_ON,
       [](QNPendingReply* r) { r->CompleteSubscribe(0, 0x10000001, "LPT1:", 3, 600000); },
       "LPT1:", "#0: n3 n600000"},
      {"subscribe failed", QNRQ_NOTIFY_ON,
       [](QNPendingReply* r) { r->CompleteSubscribe(-6, 0x10000001, nullptr, 3, 0); }, "",
       "#0: n3 n0"},
      {"unsubscribe", QNRQ_NOTIFY_OFF,
       [](QNPendingReply* r) { r->CompleteUnsubscribe(0, 0x10000001); }, "", ""},
      {"get printer", QNRQ_GET_PRINTER,
       [](QNPendingReply* r) { r->CompleteGetPrinter(0, 0x10000001, 2); }, "", "#0: n2 b0"},
      {"get printer failed", QNRQ_GET_PRINTER,
       [](QNPendingReply* r) { r->CompleteGetPrinter(-1, 0x10000001, 2); }, "", "#0: n2"},
      {"set printer", QNRQ_SET_PRINTER,
       [](QNPendingReply* r) { r->CompleteSetPrinter(-5, 0x10000001, 0, 3); }, "",
       "#0: n0 b0 n3"},
      {"get printer data", QNRQ_GET_PRINTER_DATA,
       [&](QNPendingReply* r) { r->CompleteGetPrinterData(0, 0x80010001, "LPT1:", 1, given); },
       "LPT1:", "#65539: tx n5"},
      {"set printer data failed", QNRQ_SET_PRINTER_DATA,
       [&](QNPendingReply* r) { r->CompleteSetPrinterData(-87, 0x80010001, nullptr, 1, given); },
       "", "#65539: tx n5"},
      {"enum jobs level 4", QNRQ_ENUM_JOBS,
       [](QNPendingReply* r) { r->CompleteEnumJobs(0, 1, nullptr, 0, 3, 4, record); }, "",
       "#0: n0 n3 n4 b396"},
      {"enum jobs unknown level", QNRQ_ENUM_JOBS,
       [](QNPendingReply* r) { r->CompleteEnumJobs(0, 1, nullptr, 0, 3, 2, record); }, "",
       "#0: n0 n3 n2 b0"},
      {"get job level 5", QNRQ_GET_JOB,
       [](QNPendingReply* r) { r->CompleteGetJob(0, 1, nullptr, 12, 5, record); }, "",
       "#0: n12 n5 b160"},
      {"get job failed", QNRQ_GET_JOB,
       [](QNPendingReply* r) { r->CompleteGetJob(-1, 1, nullptr, 12, 5, nullptr); }, "",
       "#0: n12 n5"},
      {"set job", QNRQ_SET_JOB,
       [](QNPendingReply* r) { r->CompleteSetJob(0, 1, nullptr, 12, 0, record, 3); }, "",
       "#0: n12 n0 b4 n3"},
      {"set job failed", QNRQ_SET_JOB,
       [](QNPendingReply* r) { r->CompleteSetJob(-1, 1, nullptr, 12, 4, record, 3); }, "",
       "#0: n12 n4 b0 n3"},
  };
  // A fresh transport and endpoint per case keeps each case's sent count at exactly one.
  for (const Case& c : cases) {
    FakeTransport transport;
    auto endpoint = std::make_shared<AgentEndpoint>(transport, kTick);
    QNPendingReply reply(MakeRequest(endpoint, c.code));
    c.complete(&reply);
    const auto sent = transport.Sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    // A reply's code is the request's code with bit 0x20000000 set.
    EXPECT_EQ(sent[0].Code(), c.code | 0x20000000) << c.name;
    EXPECT_EQ(sent[0].Id1(), kTick) << c.name;
    EXPECT_EQ(sent[0].Param(), 7u) << c.name;
    // The text is the port name the completion was given, or empty when it was given null.
    EXPECT_EQ(sent[0].Text(), c.text) << c.name;
    EXPECT_EQ(testing::DescribeLists(sent[0].bytes), c.lists) << c.name;
  }
}

// A reply too large for the channel is followed by a -1743 reply without lists, for the
// reads only; and nothing reaches a transport whose end-point was closed.
TEST(PendingReply, TooLargeResendAndClosedEndpoint) {
  struct Case {
    uint32_t code;
    std::function<void(QNPendingReply*)> complete;
    size_t replies;
  };
  // Per case, whether the completion sends a second, list-less reply after the transport refuses
  // the first as too large.
  const Case cases[] = {
      {QNRQ_GET_PRINTER, [](QNPendingReply* r) { r->CompleteGetPrinter(0, 1, 2); }, 2},
      {QNRQ_SET_PRINTER, [](QNPendingReply* r) { r->CompleteSetPrinter(0, 1, 0, 1); }, 2},
      {QNRQ_GET_PRINTER_DATA,
       [](QNPendingReply* r) { r->CompleteGetPrinterData(0, 1, nullptr, 0, nullptr); }, 2},
      {QNRQ_ENUM_JOBS,
       [](QNPendingReply* r) { r->CompleteEnumJobs(0, 1, nullptr, 0, 0, 0, nullptr); }, 2},
      {QNRQ_SET_PRINTER_DATA,
       [](QNPendingReply* r) { r->CompleteSetPrinterData(0, 1, nullptr, 0, nullptr); }, 1},
      {QNRQ_GET_JOB, [](QNPendingReply* r) { r->CompleteGetJob(0, 1, nullptr, 1, 0, nullptr); },
       1},
  };
  for (const Case& c : cases) {
    FakeTransport transport;
    // Only the first SendReply returns kAgentReplyTooLarge; any later send succeeds.
    transport.QueueReplyResult(kAgentReplyTooLarge);
    auto endpoint = std::make_shared<AgentEndpoint>(transport, kTick);
    QNPendingReply reply(MakeRequest(endpoint, c.code));
    c.complete(&reply);
    const auto sent = transport.Sent();
    ASSERT_EQ(sent.size(), c.replies) << std::hex << c.code;
    // The follow-up carries the same too-large status but no lists, so it fits the channel.
    if (c.replies == 2) {
      EXPECT_EQ(sent[1].status, kAgentReplyTooLarge);
      EXPECT_EQ(sent[1].ListCount(), 0u);
    }
  }

  // More job records than one message holds: answered -1743 at once.
  FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, kTick);
  // 600 level-5 records are 96000 bytes; no failure is queued on this transport, so the single
  // too-large reply comes from the completion itself and not from a refused send.
  static const uint8_t many[600 * 160] = {};
  QNPendingReply(MakeRequest(endpoint, QNRQ_ENUM_JOBS))
      .CompleteEnumJobs(0, 1, nullptr, 0, 600, 5, many);
  ASSERT_EQ(transport.Sent().size(), 1u);
  EXPECT_EQ(transport.Sent()[0].status, kAgentReplyTooLarge);

  // After Close nothing is sent.
  QNPendingReply late(MakeRequest(endpoint, QNRQ_GET_JOB));
  // The request's endpoint still being open is what counts as the client being alive here.
  EXPECT_TRUE(late.IsClientAlive());
  endpoint->Close();
  EXPECT_FALSE(late.IsClientAlive());
  // The count stays at the one reply sent earlier: a closed endpoint never reaches the transport.
  late.CompleteGetJob(0, 1, nullptr, 1, 0, nullptr);
  EXPECT_EQ(transport.Sent().size(), 1u);
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

// Close waits for a send that is inside the transport, so the agent service can close its
// socket right after Close returns.
TEST(AgentEndpoint, CloseWaitsForSendsInProgress) {
  // SendReply signals entry, then blocks until the test releases it, which holds a send inside the
  // transport for as long as the test needs.
  class BlockingTransport final : public AgentTransport {
   public:
    int32_t SendReply(const PTAddress&, uint32_t, uint32_t, uint32_t, const char*, uint32_t,
                      int32_t, uint32_t, const PropertyList*) override {
      entered.set_value();
      release.get_future().wait();
      return 0;
    }
    int32_t SendNotify(const PTAddress&, uint32_t, uint32_t, uint32_t, const char*, uint32_t,
                       uint32_t, uint32_t, const PropertyList*) override {
      return 0;
    }
    bool IsSenderAlive(const PTAddress&) override { return true; }
    std::promise<void> entered, release;
  } transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, kTick);
  auto entered = transport.entered.get_future();
  std::thread completion([&] {
    QNPendingReply(MakeRequest(endpoint, QNRQ_GET_JOB))
        .CompleteGetJob(0, 1, nullptr, 1, 0, nullptr);
  });
  // Close must start only once the send is known to be inside the transport.
  entered.wait();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    endpoint->Close();
    closed = true;
  });
  // The close has begun (the endpoint takes nothing more) and waits for the send.
  ASSERT_TRUE(testing::WaitUntil([&] { return !endpoint->IsOpen(); })) << "the end point stayed open";

  // The send is still blocked, so a Close that had already returned would fail here.
  EXPECT_FALSE(closed.load()) << "the close did not wait for the send in progress";
  transport.release.set_value();
  completion.join();
  closer.join();
  EXPECT_TRUE(closed.load()) << "the close never ended";

  // The transport's own SendNotify returns 0, so kAgentNotAvailable shows that the closed endpoint
  // refused the notify itself.
  EXPECT_EQ(endpoint->SendNotify(testing::Address("C", 1), 0, 0, nullptr, 0, 0, 0, nullptr),
            kAgentNotAvailable);
}

}  // namespace
}  // namespace zp
