#include "agent/portable/queued_requests.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "agent/portable/pending_reply.h"
#include "agent/tests/agent_test_fakes.h"
#include "base/portable/error_numbers.h"
#include "contracts/portable/request_codes.h"

namespace zp {
namespace {

using testing::FakeClock;
using testing::FakeTransport;

constexpr uint32_t kReceived = 100000;

}  // namespace

bool operator==(const QueuedRequestFigures& a, const QueuedRequestFigures& b) {
  return a.waiting == b.waiting && a.most_waiting == b.most_waiting && a.refused == b.refused &&
         a.dropped_gone == b.dropped_gone && a.timed_out_old == b.timed_out_old &&
         a.carried_out == b.carried_out;
}

void PrintTo(const QueuedRequestFigures& f, std::ostream* out) {
  *out << "{waiting " << f.waiting << ", most " << f.most_waiting << ", refused " << f.refused
       << ", dropped gone " << f.dropped_gone << ", timed out old " << f.timed_out_old
       << ", carried out " << f.carried_out << "}";
}

namespace {

// A device's queue as a test drives it: items wait until the test runs or drops them.
struct ManualQueue {
  std::deque<std::function<void()>> items;
  QueuedRequests::Post Post() {
    return [this](std::function<void()> item) { items.push_back(std::move(item)); };
  }
  void RunFront() {
    std::function<void()> item = std::move(items.front());
    items.pop_front();
    item();
  }
};

class QueuedRequestsTest : public ::testing::Test {
 protected:
  // Takes a property read of client `computer`, received at kReceived; its body records
  // that it reached the printer and answers 0.
  int32_t Take(uint32_t sequence, const char* computer = "CLIENT") {
    OwnedReply reply = testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, kReceived,
                                               0x80040001, sequence, computer);
    const int32_t r = requests.Take(reply, [this, sequence](OwnedReply& taken) {
      carried_out.push_back(sequence);
      taken->CompleteGetPrinterData(0, 0x80040001, nullptr, 0, nullptr);
      return 0;
    });
    if (r != 0) reply->CompleteWithError(r);
    return r;
  }
  // The statuses answered, by sequence number, in the order sent.
  std::vector<std::pair<uint32_t, int32_t>> Answers() {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const testing::SentMessage& m : transport.Take())
      if (m.reply) out.emplace_back(m.Param(), m.status);
    return out;
  }

  FakeClock clock{kReceived};
  FakeTransport transport;
  // With the clock, as the agent has it: a sender found alive is remembered for a while.
  std::shared_ptr<AgentEndpoint> endpoint =
      std::make_shared<AgentEndpoint>(transport, 0x1234, &clock);
  ManualQueue queue;
  QueuedRequests requests{clock, queue.Post(), 3};
  std::vector<uint32_t> carried_out;
};

// When a request's turn comes it meets the dispatcher's rules again: its client must still
// be there and it must not be older than the dispatcher's limit; otherwise it never reaches
// the printer: a gone client's request is dropped unanswered, as the dispatcher drops it, and
// a request too old is answered at once with the time-out error.
TEST_F(QueuedRequestsTest, ARequestIsAdmittedWhenItsTurnComes) {
  struct Case {
    const char* what;
    uint32_t age;
    bool client_gone;
    bool carried_out;
    uint64_t QueuedRequestFigures::*counted;  // the figure that counts what became of it
    bool found_alive_first = false;  // the dispatcher found the client alive just before
  };
  const Case cases[] = {
      {"fresh", 0, false, true, &QueuedRequestFigures::carried_out},
      {"at the limit", kRequestMaximumAgeMs, false, true, &QueuedRequestFigures::carried_out},
      {"past the limit", kRequestMaximumAgeMs + 1, false, false,
       &QueuedRequestFigures::timed_out_old},
      {"a minute old", 60000, false, false, &QueuedRequestFigures::timed_out_old},
      {"client gone", 0, true, false, &QueuedRequestFigures::dropped_gone},
      {"client gone a moment after it was found alive", 100, true, false,
       &QueuedRequestFigures::dropped_gone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* computer = c.found_alive_first ? "WENT" : c.client_gone ? "GONE" : "CLIENT";
    ASSERT_EQ(Take(1, computer), 0);
    if (c.found_alive_first) {
      ASSERT_TRUE(endpoint->IsSenderAlive(testing::Address(computer, 2001)));
    }
    if (c.client_gone) transport.SetDead(testing::Address(computer, 2001));
    clock.Set(kReceived + c.age);
    QueuedRequestFigures expected = requests.Figures();
    ++(expected.*c.counted);
    expected.waiting = 0;
    queue.RunFront();
    EXPECT_EQ(carried_out, c.carried_out ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
    const auto answered = Answers();
    // Carried out: answered by the read; too old: the time-out at once; gone: nobody.
    std::vector<std::pair<uint32_t, int32_t>> expected_answers;
    if (c.carried_out) expected_answers = {{1, 0}};
    if (c.counted == &QueuedRequestFigures::timed_out_old) expected_answers = {{1, -kErrorTimeout}};
    EXPECT_EQ(answered, expected_answers);
    EXPECT_EQ(requests.Figures(), expected);
    carried_out.clear();
    clock.Set(kReceived);
  }
}

// A request that never gets its turn (its device goes) is answered with -1062 while its
// client is there, and dropped when it has gone.
TEST_F(QueuedRequestsTest, ARequestThatNeverRunsIsAnsweredUnlessItsClientWent) {
  ASSERT_EQ(Take(1), 0);
  ASSERT_EQ(Take(2, "GONE"), 0);
  transport.SetDead(testing::Address("GONE", 2001));
  queue.items.clear();
  EXPECT_EQ(Answers(), (std::vector<std::pair<uint32_t, int32_t>>{{1, kAgentNotAvailable}}));
  EXPECT_TRUE(carried_out.empty());
  // Neither carried out nor dropped at a turn: only no longer waiting.
  QueuedRequestFigures expected;
  expected.most_waiting = 2;
  EXPECT_EQ(requests.Figures(), expected);
}

// Past its bound a device takes no more: the request is refused at once with the busy
// error and answered, never queued; once one of the waiting requests has begun (or gone
// unrun) the device takes again.
TEST_F(QueuedRequestsTest, TheDeviceRefusesPastItsBoundAndAnswersEveryRefusal) {
  for (uint32_t s = 1; s <= 3; ++s) ASSERT_EQ(Take(s), 0);
  EXPECT_EQ(Take(4), kAgentDeviceBusy);
  EXPECT_EQ(Take(5), kAgentDeviceBusy);
  EXPECT_EQ(queue.items.size(), 3u);
  EXPECT_EQ(Answers(), (std::vector<std::pair<uint32_t, int32_t>>{{4, kAgentDeviceBusy},
                                                                  {5, kAgentDeviceBusy}}));
  queue.RunFront();
  EXPECT_EQ(Take(6), 0);
  queue.items.pop_back();  // dropped unrun: answered, and no longer counted
  EXPECT_EQ(Take(7), 0);
  while (!queue.items.empty()) queue.RunFront();
  EXPECT_EQ(carried_out, (std::vector<uint32_t>{1, 2, 3, 7}));
  const auto answered = Answers();
  EXPECT_EQ(answered.size(), 5u);  // 1, 6 (unrun), 2, 3, 7
  QueuedRequestFigures expected;
  expected.most_waiting = 3;
  expected.refused = 2;
  expected.carried_out = 4;
  EXPECT_EQ(requests.Figures(), expected);
}

}  // namespace
}  // namespace zp
