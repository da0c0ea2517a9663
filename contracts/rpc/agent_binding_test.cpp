// The binding to the agent's interface and the interface's marshalling, against the stub
// agent server.
#include "contracts/rpc/agent_binding.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "contracts/rpc/tests/stub_agent.h"
#include "agent_rpc.h"

namespace {

using zp::QNRpcBinding;
using zp::testing::StubAgent;

long GetState(QNRpcBinding* binding) {
  return binding->Call([] { return AgentGetState(); });
}

TEST(AgentBinding, FreesAfterAnExceptionAndBindsAgainOnTheNextCall) {
  QNRpcBinding* binding = zp::GetRpcBinding();
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding, zp::GetRpcBinding());
  EXPECT_EQ(binding->protocol_check(), 0);

  // No server: the call raises, the result is -1722 whether the run time says "not
  // registered" or "not listening", and the binding is freed.
  EXPECT_EQ(GetState(binding), -1722);
  EXPECT_FALSE(binding->bound());

  StubAgent agent;
  ASSERT_TRUE(agent.Start());
  EXPECT_EQ(GetState(binding), 0);
  EXPECT_TRUE(binding->bound());

  // An exception raised by the server routine comes back negated and frees the binding.
  EXPECT_EQ(binding->Call([] { return AgentPortRequest("raise", "LPT1:", 5); }), -5);
  EXPECT_FALSE(binding->bound());
  EXPECT_EQ(binding->Call([] { return AgentPortRequest("p", "LPT1:", 1); }), 104);
  EXPECT_TRUE(binding->bound());

  // The server goes away and comes back: a failed call, then calls work again.
  agent.Stop();
  EXPECT_EQ(GetState(binding), -1722);
  EXPECT_FALSE(binding->bound());
  ASSERT_TRUE(agent.Start());
  EXPECT_EQ(GetState(binding), 0);
  long tick = 0;
  EXPECT_EQ(binding->Call([&] { return AgentGetStartTick(&tick); }), 0);
  EXPECT_EQ(tick, 4242);
}

TEST(AgentInterface, DiscoveryAndAlertRecordsCrossTheWire) {
  StubAgent agent;
  ASSERT_TRUE(agent.Start());
  QNRpcBinding* binding = zp::GetRpcBinding();
  binding->Unbind();  // a binding to an earlier server fails its first call

  DiscoveredDevice devices[5] = {};
  short count = 5;
  EXPECT_EQ(binding->Call([&] { return AgentDiscoverDevices(1, 5, &count, devices); }), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(devices[0].address.kind, 262);
  EXPECT_STREQ(devices[0].model, "stub model");
  EXPECT_STREQ(devices[0].kind, "XKD");
  EXPECT_EQ(devices[0].status, 1001);

  MibAlert alert = {};
  EXPECT_EQ(binding->Call([&] { return AgentWaitAlerts(31, 77, 1000, &alert); }),
            AGENT_ALERT_DELIVERED);
  ASSERT_NE(alert.sender, nullptr);
  EXPECT_EQ(alert.sender->kind, 17);
  EXPECT_EQ(alert.generic_trap, 6);
  EXPECT_EQ(alert.specific_trap, 3);
  EXPECT_EQ(alert.context, 77);
  ASSERT_EQ(alert.variable_count, 1);
  ASSERT_NE(alert.variables, nullptr);
  EXPECT_EQ(alert.variables[0].object, 0x00010002);
  ASSERT_NE(alert.variables[0].value, nullptr);
  EXPECT_EQ(alert.variables[0].value->length, 4);
  long number = 0;
  memcpy(&number, alert.variables[0].value->data, 4);
  EXPECT_EQ(number, 77);
  EXPECT_EQ(alert.variables[0].index_count, 1);
  EXPECT_NE(alert.variables[0].indexes[0], nullptr);
  EXPECT_EQ(binding->Call([] { return AgentEndAlerts(31, 77); }), 0);

  auto records = agent.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], "0\t1\t5\t5");
  EXPECT_EQ(records[1], "1\t31\t77\t1000");
  EXPECT_EQ(records[2], "2\t31\t77");
}

}  // namespace
