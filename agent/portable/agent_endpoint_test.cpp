#include "agent/portable/agent_endpoint.h"

#include <gtest/gtest.h>

#include "agent/tests/agent_test_fakes.h"

namespace zp {
namespace {

using testing::FakeClock;
using testing::FakeTransport;

// A poll asks whether a client is alive once for every printer it subscribed to: with a
// clock the end-point answers the repeats from what it found within the memo time; a
// question asked "now" reaches the transport whatever was found.
TEST(AgentEndpointTest, SenderFoundAliveIsNotAskedAgainWithinTheMemoTime) {
  FakeClock clock(0xFFFFF000);  // the tick wraps on the way
  FakeTransport transport;
  AgentEndpoint endpoint(transport, 1, &clock);
  const PTAddress a{"HOST", 7}, b{"HOST", 8}, c{"HOST", 9};
  struct Step {
    uint32_t advance;
    const PTAddress* who;
    bool dead;       // the sender's end-point is gone from this step on
    bool alive;      // the answer
    size_t asked;    // questions that reached the transport so far
    bool now = false;  // IsSenderAliveNow: asked whatever is remembered
  } steps[] = {
      {0, &a, false, true, 1},
      {0, &a, false, true, 1},     // a thousand printers of one client: one question
      {0, &b, false, true, 2},     // another sender is its own question
      {0, &c, false, true, 3},
      {0, &c, true, false, 4, true},  // gone a moment after it was found alive
      {0, &c, false, false, 5},    // and no longer remembered alive
      {kSenderAliveMemoMs - 1, &a, false, true, 5},
      {1, &a, false, true, 6},     // the memo ran out: asked again
      {0, &b, true, false, 7},     // b's memo ran out too; a gone sender is not remembered
      {0, &b, false, false, 8},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const Step& s = steps[i];
    clock.Advance(s.advance);
    if (s.dead) transport.SetDead(*s.who);
    EXPECT_EQ(s.now ? endpoint.IsSenderAliveNow(*s.who) : endpoint.IsSenderAlive(*s.who), s.alive)
        << i;
    EXPECT_EQ(transport.AliveQuestions(), s.asked) << i;
  }
  endpoint.Close();
  EXPECT_FALSE(endpoint.IsSenderAlive(a));
}

// Without a clock (the tests of the core's other parts) every question is asked.
TEST(AgentEndpointTest, WithoutAClockEveryQuestionReachesTheTransport) {
  FakeTransport transport;
  AgentEndpoint endpoint(transport, 1);
  const PTAddress a{"HOST", 7};
  EXPECT_TRUE(endpoint.IsSenderAlive(a));
  transport.SetDead(a);
  EXPECT_FALSE(endpoint.IsSenderAlive(a));
  EXPECT_EQ(transport.AliveQuestions(), 2u);
}

}  // namespace
}  // namespace zp
